uses ClassesUnit;
var l := TList.Create;
l.First := TItem.Create;
PrintLn(l.First.Value);
PrintLn(l.Count);
PrintLn(TList.Made);
PrintLn(TPartly.Create.A);
