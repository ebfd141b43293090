// Object locals start nil on every call: after a call that set them, in
// recursion, after an exception left them set, and beside other locals.
type
  TBox = class
    V: Integer;
    constructor Create(AValue: Integer);
    function Probe(depth: Integer): String;
  end;

constructor TBox.Create(AValue: Integer);
begin
  V := AValue;
end;

function TBox.Probe(depth: Integer): String;
var
  b: TBox;
begin
  if Assigned(b) then Result := 'set' else Result := 'nil';
  b := TBox.Create(V + depth);
  if depth > 0 then Result := Result + ' ' + b.Probe(depth - 1);
  Result := Result + ':' + IntToStr(b.V);
end;

function Count(depth: Integer): String;
var
  n: Integer;
  a, b: TBox;
  f: Boolean;
begin
  Result := IntToStr(n) + BoolToStr(f);
  if Assigned(a) or Assigned(b) then Result := Result + ' set' else Result := Result + ' nil';
  n := depth;
  f := True;
  a := TBox.Create(depth);
  b := a;
  if depth > 0 then Result := Result + ' [' + Count(depth - 1) + ']';
end;

function Fails(x: Integer): Integer;
var
  b: TBox;
begin
  if Assigned(b) then PrintLn('fails: set') else PrintLn('fails: nil');
  b := TBox.Create(x);
  if x > 1 then raise Exception.Create('fail ' + IntToStr(x));
  Result := b.V;
end;

var box := TBox.Create(10);
PrintLn(box.Probe(2));
PrintLn(box.Probe(0));
PrintLn(Count(2));
PrintLn(Count(1));
try
  Fails(2);
except
  on E: Exception do PrintLn(E.Message);
end;
PrintLn(Fails(1));
