// Constructors start with Self known alive only where every call gives them
// a new or checked instance; a constructor that some call runs on an existing
// instance (nil, freed or alive) checks Self as any object. Inherited
// constructors and destructors check that Self was not freed on the way.
type TBase = class
  Name: String;
  constructor Create(const n: String); virtual;
  constructor Reuse(const n: String);
  constructor Suicide;
  destructor Destroy; override;
  destructor Done;
end;

type TChild = class(TBase)
  Extra: Integer;
  constructor Create(const n: String); override;
  constructor Early(const n: String);
  destructor Destroy; override;
end;

type TBaseClass = class of TBase;

constructor TBase.Create(const n: String);
begin
  Name := n;
end;

constructor TBase.Reuse(const n: String);
begin
  PrintLn('reuse ' + n);
  Name := n;
end;

constructor TBase.Suicide;
begin
  Name := 'gone';
  Free;
  Name := 'after';
end;

destructor TBase.Destroy;
begin
  PrintLn('destroy ' + Name);
  inherited Destroy;
end;

destructor TBase.Done;
begin
  PrintLn('done ' + Name);
end;

constructor TChild.Create(const n: String);
begin
  inherited Create(n + '!');
  Extra := Length(Name);
end;

constructor TChild.Early(const n: String);
begin
  Free;
  inherited Create(n);
end;

destructor TChild.Destroy;
begin
  PrintLn('child destroy ' + Name);
  inherited Destroy;
end;

procedure Report(const what: String; e: Exception);
var m: String;
begin
  m := e.Message;
  if Pos(' in ', m) > 0 then m := Copy(m, 1, Pos(' in ', m) - 1) + Copy(m, Pos(' [', m), Length(m));
  PrintLn(what + ': ' + m);
end;

var b: TBase;
var c: TChild;
var k: TBaseClass;
begin
  c := TChild.Create('c');
  PrintLn(c.Name + ' ' + IntToStr(c.Extra));

  b := nil;
  try b.Reuse('on nil'); except on e: Exception do Report('Reuse on nil', e); end;
  b := TBase.Create('live');
  b.Reuse('on live');
  PrintLn(b.Name);
  b.Free;
  try b.Reuse('on freed'); except on e: Exception do Report('Reuse on freed', e); end;

  try b := TBase.Suicide; except on e: Exception do Report('Suicide', e); end;
  try c := TChild.Early('e'); except on e: Exception do Report('Early', e); end;

  k := TChild;
  b := k.Create('by class');
  PrintLn(b.ClassName + ' ' + b.Name);
  b.Free;
  k := nil;
  try b := k.Create('nil class'); except on e: Exception do Report('nil class', e); end;

  b := TBase.Create('virtual');
  b.Create('again');
  PrintLn(b.Name);
  b.Free;
  try b.Create('freed'); except on e: Exception do Report('virtual on freed', e); end;
  b := nil;
  try b.Create('nil'); except on e: Exception do Report('virtual on nil', e); end;

  b := TBase.Create('named');
  b.Done;
  try b.Done; except on e: Exception do Report('Done twice', e); end;
  b := nil;
  try b.Done; except on e: Exception do Report('Done on nil', e); end;
  c.Free;
  PrintLn('end');
end.
