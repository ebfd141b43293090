// The comparator of Sort sees each element as it is in the array, for
// arrays of strings, objects and records.
type TBox = class
  V: Integer;
  constructor Create(AV: Integer);
  destructor Destroy; override;
end;
var freed: Integer;
constructor TBox.Create(AV: Integer);
begin
  V := AV;
end;
destructor TBox.Destroy;
begin
  Inc(freed);
  inherited Destroy;
end;
type TPair = record
  K: Integer;
  S: String;
end;
function ByLength(a, b: String): Integer;
begin
  Result := Length(a) - Length(b);
  if Result = 0 then
    if a < b then Result := -1
    else if a > b then Result := 1;
end;
function ByV(a, b: TBox): Integer;
begin
  Result := a.V - b.V;
end;
function ByKey(a, b: TPair): Integer;
begin
  Result := a.K - b.K;
end;
var calls: Integer;
function Counting(a, b: Integer): Integer;
begin
  Inc(calls);
  Result := (a mod 10) - (b mod 10);
  if Result = 0 then Result := a - b;
end;
var s: array of String := ['pear', 'fig', 'apple', 'kiwi', 'date', 'banana', 'fig'];
var i: Integer;
s.Sort(ByLength);
for i := 0 to s.High do Print(s[i] + ' ');
PrintLn('');
var boxes: array of TBox;
for i := 0 to 9 do boxes.Add(TBox.Create((i * 7) mod 10));
boxes.Sort(ByV);
for i := 0 to boxes.High do Print(boxes[i].V);
PrintLn('');
var keep := boxes[4];
boxes.SetLength(0);
PrintLn(keep.V);
keep := nil;
var pairs: array of TPair;
for i := 0 to 5 do begin
  var p: TPair;
  p.K := (i * 5) mod 6;
  p.S := 'p' + IntToStr(i);
  pairs.Add(p);
end;
pairs.Sort(ByKey);
for i := 0 to pairs.High do Print(pairs[i].S + ':' + IntToStr(pairs[i].K) + ' ');
PrintLn('');
var n: array of Integer;
for i := 0 to 99 do n.Add((i * 37) mod 100);
n.Sort(Counting);
var ordered := True;
for i := 1 to n.High do
  if Counting(n[i - 1], n[i]) > 0 then ordered := False;
PrintLn(ordered);
PrintLn(IntToStr(n[0]) + ' ' + IntToStr(n[99]));
PrintLn(calls > 99);
