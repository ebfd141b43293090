// A virtual method reached only through dispatch starts with Self checked by
// the call; every other way in (a method value, an inherited call, an
// interface, an argument that frees the receiver first) may bring a nil or
// freed Self, and the method's own field reads still tell.
type IShow = interface
  procedure Show;
end;

type TBase = class
  Name: String;
  constructor Create(const n: String);
  procedure Run; virtual;
  procedure Take(k: Integer); virtual;
  procedure Quit; virtual;
  function Tag: String; virtual;
end;

type TChild = class(TBase)
  procedure Run; override;
  function Tag: String; override;
end;

type TShown = class(TObject, IShow)
  Name: String;
  procedure Show; virtual;
end;

type TShownChild = class(TShown)
  procedure Show; override;
end;

type TPlain = class
  Count: Integer;
  procedure Step(n: Integer); virtual;
end;

constructor TBase.Create(const n: String);
begin
  Name := n;
end;

procedure TBase.Run;
begin
  PrintLn('base run ' + Name);
end;

procedure TBase.Take(k: Integer);
begin
  PrintLn('take ' + IntToStr(k));
  PrintLn('take ' + Name);
end;

procedure TBase.Quit;
begin
  Name := 'quitting';
  Free;
  PrintLn('quit ' + Name);
end;

function TBase.Tag: String;
begin
  Result := 'base:' + Name;
end;

procedure TChild.Run;
begin
  PrintLn('child run ' + Name);
  Name := Name + '+';
  inherited Run;
end;

function TChild.Tag: String;
begin
  Result := 'child:' + Name;
end;

procedure TShown.Show;
begin
  PrintLn('shown ' + Name);
end;

procedure TShownChild.Show;
begin
  PrintLn('shown child ' + Name);
end;

procedure TPlain.Step(n: Integer);
begin
  if n > 0 then
    Count := Count + n;
  Count := Count * 2;
end;

procedure Report(const what: String; e: Exception);
var m: String;
begin
  m := e.Message;
  if Pos(' in ', m) > 0 then m := Copy(m, 1, Pos(' in ', m) - 1) + Copy(m, Pos(' [', m), Length(m));
  PrintLn(what + ': ' + m);
end;

var victim: TBase;

function Kill: Integer;
begin
  victim.Free;
  Result := 7;
end;

type TTagFunc = function: String of object;

var b: TBase;
var t: TTagFunc;
var s: TShown;
var i: IShow;
var p: TPlain;
var k: Integer;
begin
  b := TChild.Create('c');
  PrintLn(b.Tag);
  t := b.Tag;
  PrintLn(t());
  b.Free;
  try PrintLn(t()); except on e: Exception do Report('value after free', e); end;

  b := TChild.Create('inherits');
  b.Run;
  b.Free;

  victim := TBase.Create('victim');
  try victim.Take(Kill); except on e: Exception do Report('argument frees', e); end;

  b := TBase.Create('q');
  try b.Quit; except on e: Exception do Report('frees itself', e); end;

  b := nil;
  try b.Run; except on e: Exception do Report('nil receiver', e); end;

  s := TShownChild.Create;
  s.Name := 'intf';
  i := s;
  i.Show;
  s.Free;
  try i.Show; except on e: Exception do Report('interface after free', e); end;

  p := TPlain.Create;
  for k := -1 to 3 do
    p.Step(k);
  PrintLn(IntToStr(p.Count));
  p.Free;
  try p.Step(1); except on e: Exception do Report('dispatch on freed', e); end;
  PrintLn('end');
end.
