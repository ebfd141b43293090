uses MethodsUnit;

type TLoud = class(TGreeter)
  function Greeting: String; override;
end;

function TLoud.Greeting: String;
begin
  Result := UpperCase(inherited Greeting);
end;

PrintLn(TGreeter.Create('main').Greeting);
PrintLn(TLoud.Create('loud').Greeting);
