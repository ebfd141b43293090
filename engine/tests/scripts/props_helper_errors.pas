type TIntHelper = helper for Integer
  function GetDouble: Integer;
  property Double: Integer read GetDouble;
  property Triple: Integer read (Self * 3);
  property Bad[i: Integer]: Integer read GetDouble; default;
  property Nothing: Integer;
end;

function TIntHelper.GetDouble: Integer;
begin
  Result := Self * 2;
end;
