var e := Exception.Create('a');
e.Message += 'b';
Exception.Message := 'x';
e.Message;
