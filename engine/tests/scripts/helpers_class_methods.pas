type TBase = class
  Name: String;
  procedure Show;
end;
type TDerived = class(TBase)
end;

type TBaseHelper = class helper for TBase
  function Describe: String;
  class function Kind: String;
end;
type TDerivedHelper = class helper for TDerived
  function Describe: String;
end;

function TBaseHelper.Describe: String;
begin
  Result := 'base ' + Name;
end;

class function TBaseHelper.Kind: String;
begin
  Result := 'kind of ' + ClassName;
end;

function TDerivedHelper.Describe: String;
begin
  Result := 'derived ' + Name;
end;

procedure TBase.Show;
begin
  PrintLn(Describe);
end;

var b := TBase.Create;
b.Name := 'b';
var d := TDerived.Create;
d.Name := 'd';
PrintLn(b.Describe);
PrintLn(d.Describe);
PrintLn(TBase.Kind);
PrintLn(TDerived.Kind);
PrintLn(d.Kind);
b.Show;
