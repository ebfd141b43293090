{ sorting: a quicksort of a dynamic array of integers with element swaps
  through var parameters, then the array's Sort with a comparator function
  (by the last three digits, then by value) on a copy of the same values.
  Size: N (elements). Prints for each sort whether it is ordered, a
  checksum, the first and the last element. }
program sorting;

const
  N = 1000000;

type TIntArray = array of Integer;

var
  Seed: Integer;

function Rnd: Integer;
begin
  Seed := (Seed * 16807) mod 2147483647;
  Result := Seed;
end;

procedure Exchange(var x, y: Integer);
var
  t: Integer;
begin
  t := x;
  x := y;
  y := t;
end;

procedure QuickSort(a: TIntArray; lo, hi: Integer);
var
  i, j, pivot: Integer;
begin
  while lo < hi do
  begin
    pivot := a[(lo + hi) div 2];
    i := lo;
    j := hi;
    while i <= j do
    begin
      while a[i] < pivot do
        Inc(i);
      while a[j] > pivot do
        Dec(j);
      if i <= j then
      begin
        Exchange(a[i], a[j]);
        Inc(i);
        Dec(j);
      end;
    end;
    { recurse into the smaller part, loop on the larger }
    if j - lo < hi - i then
    begin
      QuickSort(a, lo, j);
      lo := i;
    end
    else
    begin
      QuickSort(a, i, hi);
      hi := j;
    end;
  end;
end;

function ByLastDigits(l, r: Integer): Integer;
begin
  Result := (l mod 1000) - (r mod 1000);
  if Result = 0 then
    Result := l - r;
end;

function Report(const name: String; a: TIntArray; ordered: Boolean): String;
var
  i, checksum: Integer;
begin
  checksum := 0;
  for i := 0 to Length(a) - 1 do
    checksum := (checksum * 31 + a[i]) mod 1000003;
  Result := name + ': ordered ' + BoolToStr(ordered) + ', checksum ' + IntToStr(checksum) +
    ', first ' + IntToStr(a[0]) + ', last ' + IntToStr(a[Length(a) - 1]);
end;

var
  a, b: TIntArray;
  i: Integer;
  ordered: Boolean;
begin
  Seed := 7;
  for i := 1 to N do
    a.Add(Rnd mod 1000000);
  b := a.Copy;

  QuickSort(a, 0, Length(a) - 1);
  ordered := True;
  for i := 1 to Length(a) - 1 do
    if a[i - 1] > a[i] then
      ordered := False;
  PrintLn(Report('quicksort', a, ordered));

  b.Sort(ByLastDigits);
  ordered := True;
  for i := 1 to Length(b) - 1 do
    if ByLastDigits(b[i - 1], b[i]) > 0 then
      ordered := False;
  PrintLn(Report('comparator sort', b, ordered));
end.
