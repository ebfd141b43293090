// Element stores in loops whose target is also read: the same element on
// both sides, an index read from the array it indexes, a swap of an element
// with itself, a store whose value comes from a call that moves the index or
// grows the stack, and Integer cells holding other kinds of values.
type TArr = array [0..7] of Integer;

var calls: Integer;

procedure Show(const title: String; const a: TArr);
var i: Integer;
    s: String;
begin
  s := title + ':';
  for i := 0 to 7 do s := s + ' ' + IntToStr(a[i]);
  PrintLn(s);
end;

// Deep enough to move the cells of the caller's frame.
function Grow(n: Integer): Integer;
var pad: array [0..3000] of Integer;
begin
  pad[n mod 3000] := n;
  Inc(calls);
  if n > 0 then Result := Grow(n - 1) + 1 else Result := pad[0];
end;

procedure Run;
var a, b: TArr;
    i, j, t, k: Integer;
    f: Float;

  function Next: Integer;
  begin
    Inc(i);
    Result := i * 100;
  end;

begin
  for i := 0 to 7 do a[i] := 7 - i;
  for i := 0 to 7 do a[i] := a[i] + a[i];
  Show('doubled', a);
  for i := 0 to 7 do a[i] := i;
  for i := 0 to 6 do a[a[i]] := a[i + 1];
  Show('chained', a);
  for i := 0 to 7 do b[i] := (i * 3) mod 8;
  for i := 0 to 7 do a[b[i]] := i;
  Show('permuted', a);
  // Swaps that meet in the middle, and of an element with itself.
  i := 0;
  j := 7;
  while i <= j do
  begin
    t := a[i];
    a[i] := a[j];
    a[j] := t;
    Inc(i);
    Dec(j);
  end;
  Show('swapped', a);
  // The element is chosen before the call moves the index.
  i := 1;
  a[i] := Next;
  PrintLn(IntToStr(a[1]) + ' ' + IntToStr(a[2]) + ' ' + IntToStr(i));
  for k := 0 to 2 do a[i] := Next + a[i];
  Show('moved', a);
  // Values that grow the stack between reading the index and storing.
  for i := 0 to 3 do a[i] := Grow(200 + i);
  Show('grown', a);
  j := 0;
  while j < 3 do
  begin
    b[j] := Grow(50) + b[j + 1];
    Inc(j);
  end;
  Show('grown again', b);
  // Integer steps and stores around Float and conversions.
  f := 0;
  for i := 1 to 4 do
  begin
    f := f + i / 2;
    a[i] := Trunc(f * 10);
  end;
  Show('from floats', a);
  PrintLn(FloatToStr(f));
end;

begin
  Run;
  PrintLn(calls);
end.
