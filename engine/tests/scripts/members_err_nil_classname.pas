var n : TObject;
PrintLn(n.ClassName);
