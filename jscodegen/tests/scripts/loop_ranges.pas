// Index checks that loops make unnecessary are left out, and only those:
// a loop variable the body changes, a bound beyond the array, or code the
// body calls that could change the variable still reach the checks.
var s: array[0..3] of Integer;
var g: Integer;

procedure Bump(var v: Integer);
begin
  v := v + 5;
end;

procedure Outer;
var k: Integer;
  procedure Skip;
  begin
    k := k + 5;
  end;
begin
  try
    for k := 0 to 3 do begin s[k] := k; Skip; s[k] := 1; end;
  except on E: Exception do PrintLn(E.ClassName + ' in a nested change'); end;
end;

procedure Global;
begin
  g := g + 5;
end;

type TTouch = class
  destructor Destroy; override;
end;

destructor TTouch.Destroy;
begin
  g := g + 5;
  inherited Destroy;
end;

var i, j, n, sum: Integer;
for i := 0 to 3 do s[i] := i * 10;
sum := 0;
for i := 0 to 2 do
  for j := i + 1 to 3 do sum := sum + s[i] * s[j] + s[j - i];
PrintLn(sum);
for i := 3 downto 0 do sum := sum - s[i] + s[3 - i];
PrintLn(sum);

n := 4;
try for i := 0 to n do s[i] := i; except on E: Exception do PrintLn(E.Message); end;
try for i := 1 to 3 do sum := s[i + 1]; except on E: Exception do PrintLn(E.Message); end;
try for i := 2 downto -1 do sum := s[i]; except on E: Exception do PrintLn(E.Message); end;
try for i := 0 to 3 do begin if i = 2 then i := 5; s[i] := 0; end; except on E: Exception do PrintLn(E.Message); end;
try for i := 0 to 3 do begin Inc(i, 2); s[i] := 0; end; except on E: Exception do PrintLn(E.Message); end;
try for i := 0 to 3 do begin Bump(i); s[i] := 0; end; except on E: Exception do PrintLn(E.Message); end;
try for g := 0 to 3 do begin Global; s[g] := 0; end; except on E: Exception do PrintLn(E.Message); end;
var touch := TTouch.Create;
try for g := 0 to 3 do begin touch.Free; s[g] := 0; end; except on E: Exception do PrintLn(E.Message); end;
Outer;
for i := 0 to 3 do s[i] := i;
for i := 0 to 3 do PrintLn(IntToStr(s[i]) + IntToStr(s[3 - i]));
