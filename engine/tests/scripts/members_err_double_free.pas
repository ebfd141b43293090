var e := Exception.Create('x');
e.Free;
e.Free;
