var o: TObject;
PrintLn(o[1]);
