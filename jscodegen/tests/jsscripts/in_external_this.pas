type
  JObj = class external 'Object'
  end;
type
  TMine = class(JObj)
    FLimit: Integer;
    function Limit: Integer;
    function Test(v: Integer): Boolean;
  end;

function TMine.Limit: Integer;
begin
  Result := FLimit;
end;

// The tested value is computed once; "this" inside the test is the object.
function TMine.Test(v: Integer): Boolean;
begin
  Result := (v + Limit) in [5, 7..9];
end;

var m := TMine.Create;
m.FLimit := 3;
PrintLn(m.Test(2));
PrintLn(m.Test(3));
PrintLn(m.Test(5));
