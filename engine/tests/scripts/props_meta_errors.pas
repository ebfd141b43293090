type TConfig = class
private
  FName: String;
  function GetName: String;
public
  property Name: String read GetName;
  property Direct: String read FName;
end;

function TConfig.GetName: String;
begin
  Result := 'cfg';
end;

PrintLn(TConfig.Name);
PrintLn(TConfig.Direct);
