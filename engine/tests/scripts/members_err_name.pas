var o: TObject;
PrintLn(o.);
