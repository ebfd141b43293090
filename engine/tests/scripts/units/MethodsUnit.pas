unit MethodsUnit;

interface

type
  TGreeter = class
  private
    FName: String;
  public
    constructor Create(name: String);
    function Greeting: String; virtual;
  end;

implementation

type
  THidden = class(TGreeter)
    function Greeting: String; override;
  end;

constructor TGreeter.Create(name: String);
begin
  FName := name;
end;

function TGreeter.Greeting: String;
begin
  Result := 'hello ' + FName;
end;

function THidden.Greeting: String;
begin
  Result := inherited Greeting + ' (hidden)';
end;

initialization
  PrintLn(THidden.Create('unit').Greeting);
end.
