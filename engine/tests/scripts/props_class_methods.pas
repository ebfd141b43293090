type TConfig = class
private
  class var FLevel: Integer;
  FName: String;
  class function GetLevel: Integer;
  class procedure SetLevel(v: Integer);
  function GetName: String;
public
  class property Level: Integer read GetLevel write SetLevel;
  property Name: String read GetName;
  property Old: Integer read FLevel; deprecated 'use Level';
  property Older: Integer read FLevel; deprecated;
  property Size: Integer read FLevel default 5;
end;

class function TConfig.GetLevel: Integer;
begin
  Result := FLevel * 10;
end;

class procedure TConfig.SetLevel(v: Integer);
begin
  FLevel := v;
end;

function TConfig.GetName: String;
begin
  Result := 'cfg';
end;

TConfig.Level := 4;
PrintLn(TConfig.Level);
var c := TConfig.Create;
PrintLn(c.Level);
c.Level := 2;
PrintLn(TConfig.Level);
PrintLn(c.Old);
PrintLn(c.Older);
PrintLn(c.Size);
