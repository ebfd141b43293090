var e := Exception.Create('boom');
e.Free;
PrintLn('freed');
PrintLn(e.Message);
