type IGreeter = interface
  ['{A1B2C3D4-0000-0000-0000-000000000001}']
  function Greet(const who: String): String;
  function GetName: String;
  property Name: String read GetName;
  property Shout: String read (GetName + '!');
end;

type ICounter = interface(IGreeter)
  procedure Step;
  function Count: Integer;
end;

type TImpl = class(TObject, ICounter)
private
  FCount: Integer;
public
  function Greet(const who: String): String;
  function GetName: String;
  procedure Step;
  function Count: Integer;
end;

function TImpl.Greet(const who: String): String;
begin
  Result := 'Hello, ' + who;
end;

function TImpl.GetName: String;
begin
  Result := 'impl';
end;

procedure TImpl.Step;
begin
  FCount := FCount + 1;
end;

function TImpl.Count: Integer;
begin
  Result := FCount;
end;

var c: ICounter := TImpl.Create;
c.Step;
c.Step;
PrintLn(c.Count);
PrintLn(c.Greet('Bob'));
PrintLn(c.Name);
PrintLn(c.Shout);
var g: IGreeter := c;
PrintLn(g.Name);
var o := TImpl.Create;
PrintLn(o implements IGreeter);
PrintLn(TImpl implements ICounter);
var g2 := o as ICounter;
PrintLn(g2.Greet('Al'));
var back := g as TImpl;
PrintLn(back.Count);
PrintLn(g = c);
