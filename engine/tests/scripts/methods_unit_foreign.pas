uses MethodsUnit;

function TGreeter.Greeting: String;
begin
  Result := '';
end;
