type TAnimal = class
  Legs: Integer = 4;
  Name: String = 'animal';
end;
type TBird = class(TAnimal)
  Wings: Integer = 2;
end;
type TFinal = class sealed (TBird)
end;
type TShape = class abstract
  Sides: Integer;
end;
type TSquare = class(TShape)
end;
type THolder = class(TObject);
var b := TBird.Create;
b.Legs := 2;
PrintLn(b.Legs + b.Wings);
PrintLn(b.Name);
var f := TFinal.Create;
PrintLn(f.Wings);
PrintLn(f is TAnimal);
var a: TAnimal := f;
PrintLn(a.ClassName);
var s := TSquare.Create;
s.Sides := 4;
PrintLn(s.Sides);
var h := THolder.Create;
PrintLn(h.ClassName);
PrintLn(TFinal.ClassParent.ClassName);
