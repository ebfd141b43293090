type TIntHelper = helper for Integer
  function GetDouble: Integer;
  property Double: Integer read GetDouble;
  property Triple: Integer read (Self * 3);
end;

function TIntHelper.GetDouble: Integer;
begin
  Result := Self * 2;
end;

var i := 7;
PrintLn(i.Double);
PrintLn(i.Triple);
