var o: TObject;
PrintLn(o.Missing);
