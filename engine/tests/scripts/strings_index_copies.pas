// Characters of strings read by index: local, global, parent-frame and
// parameter strings, indexes as variables, constants and expressions,
// compared with one-character and longer constants and with each other,
// Ord of them, surrogate pairs (two units each), bound errors; strings and
// static arrays copied into another variable and then changed, dynamic
// arrays shared between variables.
var g: String;

function CountChar(const s: String; c: String): Integer;
var i: Integer;
begin
  Result := 0;
  for i := 1 to Length(s) do
    if s[i] = c then Inc(Result);
end;

procedure Scan(var v: String);
var s, t: String;
    i, h, n: Integer;

  procedure Parent;
  var k: Integer;
  begin
    k := 2;
    PrintLn(s[k] + s[1] + g[k + 1]);
  end;

begin
  s := 'a;bc;;d';
  h := 0;
  n := 0;
  for i := 1 to Length(s) do
  begin
    h := h * 7 + Ord(s[i]);
    if s[i] = ';' then Inc(n);
    if ';' = s[i] then Inc(n, 10);
    if s[i] <> 'b' then Inc(n, 100);
    if s[i] = ';;' then PrintLn('never');
    if s[i] = '' then PrintLn('never');
  end;
  PrintLn(IntToStr(h) + ' ' + IntToStr(n));
  n := 0;
  for i := 1 to Length(s) - 1 do
    if s[i] = s[i + 1] then Inc(n);
  PrintLn(n);
  PrintLn(s[Length(s)] + s[1] + v[2] + g[1]);
  Parent;
  // A copy keeps its characters when the original changes.
  t := s;
  s[1] := 'X';
  v[1] := 'Y';
  PrintLn(s + ' ' + t + ' ' + v);
  for i := 1 to Length(t) do
    if t[i] = ';' then t[i] := ',';
  PrintLn(s + ' ' + t);
end;

var s, w: String;
var i, n: Integer;
var a, b: array [0..2] of Integer;
var d, e: array of Integer;

begin
  g := 'xyz';
  w := 'vw';
  Scan(w);
  PrintLn(w + ' ' + g);
  PrintLn(CountChar('banana', 'a'));
  PrintLn(CountChar('banana', 'an'));
  // Surrogate pairs: two units, each read alone.
  s := 'a' + Chr($1F600) + 'b';
  PrintLn(Length(s));
  w := '';
  for i := 1 to Length(s) do w := w + IntToStr(Ord(s[i])) + ' ';
  PrintLn(w);
  PrintLn(Ord(s[2]) >= $D800);
  PrintLn(s[2] + s[3] = Chr($1F600));
  for i := 1 to Length(s) do
    if s[i] = 'b' then PrintLn('b at ' + IntToStr(i));
  // Bound errors of the character reads.
  for n := 0 to 3 do
    try
      i := n * 3 - 1;
      case n of
        0: PrintLn(s[i]);
        1: if s[i + 3] = 'a' then PrintLn('a');
        2: PrintLn(Ord(s[i]));
        3: PrintLn(g[i] = s[1]);
      end;
    except
      on E: Exception do PrintLn(E.Message);
    end;
  // Static arrays are copied, dynamic arrays shared.
  for i := 0 to 2 do a[i] := i + 1;
  b := a;
  for i := 0 to 2 do a[i] := a[i] * 10;
  PrintLn(IntToStr(a[2]) + ' ' + IntToStr(b[2]));
  d := [1, 2, 3];
  e := d;
  for i := 0 to 2 do e[i] := e[i] + d[i];
  PrintLn(IntToStr(d[0]) + ' ' + IntToStr(d[2]) + ' ' + IntToStr(e[2]));
  e := d.Copy;
  for i := 0 to 2 do e[i] := 0;
  PrintLn(IntToStr(d[1]) + ' ' + IntToStr(e[1]));
end.
