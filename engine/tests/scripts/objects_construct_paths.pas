// Constructors on the paths objects take most: arguments evaluated after the
// instance is made, constructors and arguments that raise (with their stack
// traces), Exit, recursion, inherited and nested constructors, var and
// default parameters, nested routines, and constructors called on objects,
// through class references and as statements.
type
  TNode = class
    Left, Right: TNode;
    Tag: Integer;
    constructor Create(ALeft, ARight: TNode; ATag: Integer = 7);
    function Count: Integer;
  end;

var Made: Integer;

constructor TNode.Create(ALeft, ARight: TNode; ATag: Integer);
begin
  Inc(Made);
  Left := ALeft;
  Right := ARight;
  Tag := ATag;
end;

function TNode.Count: Integer;
begin
  Result := 1;
  if Left <> nil then Result := Result + Left.Count;
  if Right <> nil then Result := Result + Right.Count;
end;

function Build(depth: Integer): TNode;
begin
  if depth > 0 then
    Result := TNode.Create(Build(depth - 1), Build(depth - 1), depth)
  else
    Result := TNode.Create(nil, nil);
end;

function Fail(msg: String): TNode;
begin
  raise Exception.Create(msg);
end;

var t := Build(4);
PrintLn('count ' + IntToStr(t.Count) + ' made ' + IntToStr(Made) + ' tag ' + IntToStr(t.Tag) + ' ' +
  IntToStr(t.Left.Left.Left.Left.Tag));

// An argument that raises: the call fails at its own position and no
// constructor body ran.
Made := 0;
try
  t := TNode.Create(nil, Fail('argument'));
except
  on E: Exception do PrintLn(E.Message + ' made ' + IntToStr(Made) + ' ' + IntToStr(t.Count));
end;

type
  TRaiser = class
    Stage: Integer;
    constructor Create(AStage: Integer);
  end;

procedure Deep;
begin
  raise Exception.Create('deep');
end;

constructor TRaiser.Create(AStage: Integer);
begin
  Stage := AStage;
  if AStage = 1 then raise Exception.Create('in constructor');
  if AStage = 2 then Deep;
  if AStage = 3 then Exit;
  Stage := 10 * AStage;
end;

function MakeRaiser(stage: Integer): TRaiser;
begin
  Result := TRaiser.Create(stage);
end;

var r: TRaiser;
for var stage := 1 to 2 do
begin
  try
    r := MakeRaiser(stage);
  except
    on E: Exception do
    begin
      PrintLn(E.Message);
      PrintLn(E.StackTrace);
    end;
  end;
end;
PrintLn('after raise: ' + IntToStr(Ord(Assigned(r))));
r := TRaiser.Create(3);
PrintLn('exit ' + IntToStr(r.Stage));
r := TRaiser.Create(4);
PrintLn('plain ' + IntToStr(r.Stage));

// Inherited constructors, a nested routine reading the parameters and Self,
// var and default parameters.
type
  TBase = class
    Name: String;
    constructor Create(AName: String);
  end;
type
  TChild = class(TBase)
    Extra: Integer;
    constructor Create(AName: String; var Counter: Integer; Step: Integer = 2);
  end;

constructor TBase.Create(AName: String);
begin
  Name := 'base:' + AName;
end;

constructor TChild.Create(AName: String; var Counter: Integer; Step: Integer);
  procedure Bump;
  begin
    Counter := Counter + Step;
    Extra := Counter + Length(Name);
  end;
begin
  inherited Create(AName);
  Bump;
  Bump;
end;

var counter := 1;
var c := TChild.Create('x', counter);
PrintLn(c.Name + ' ' + IntToStr(c.Extra) + ' ' + IntToStr(counter));
c := TChild.Create('yy', counter, 10);
PrintLn(c.Name + ' ' + IntToStr(c.Extra) + ' ' + IntToStr(counter));

// A constructor inside a nested routine, on an existing object, through a
// class reference, and as a statement.
procedure Outer;
var local: TNode;
  procedure Inner;
  begin
    local := TNode.Create(TNode.Create(nil, nil, 1), nil, 2);
  end;
begin
  Inner;
  PrintLn('nested ' + IntToStr(local.Count) + ' ' + IntToStr(local.Tag));
end;
Outer;

type
  TVirt = class
    Kind: String;
    constructor Create; virtual;
  end;
type
  TVirt2 = class(TVirt)
    constructor Create; override;
  end;
type
  TVirtClass = class of TVirt;

constructor TVirt.Create;
begin
  Kind := 'virt';
end;

constructor TVirt2.Create;
begin
  inherited Create;
  Kind := Kind + '2';
end;

var cls: TVirtClass := TVirt2;
PrintLn(cls.Create.Kind);
cls := TVirt;
PrintLn(cls.Create.Kind);
Made := 0;
TNode.Create(nil, nil);
PrintLn('statement made ' + IntToStr(Made));
t := TNode.Create(nil, nil, 3);
t.Create(t, nil, 4);
PrintLn('again ' + IntToStr(t.Tag) + ' ' + IntToStr(Made));
