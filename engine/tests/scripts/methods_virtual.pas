type TAnimal = class
  function Name: String; virtual;
  procedure Speak;
end;
type TDog = class(TAnimal)
  function Name: String; override;
end;
function TAnimal.Name: String; begin Result := 'animal'; end;
procedure TAnimal.Speak; begin PrintLn(Name + ' speaks'); end;
function TDog.Name: String; begin Result := 'dog ' + inherited Name; end;
var a: TAnimal := TDog.Create;
a.Speak;
a := TAnimal.Create;
a.Speak;
PrintLn(a.Name);
