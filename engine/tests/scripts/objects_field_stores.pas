// Integer and Float fields stored and stepped (Inc, Dec) through object
// variables, Self and chains of object fields; a value that changes the
// object it is stored into is computed first. Objects, Self's fields and
// Variants passed from variables. (Nil and destroyed objects on the way:
// engine/tests/zodObjectFieldStoresTest.cpp.)

type
  TColor = (cRed, cGreen, cBlue);

type
  TCell = class
    N: Integer;
    F: Float;
    Color: TColor;
    V: Variant;
    Next: TCell;
    procedure Bump;
    function Chain: Integer;
    function Pass: String;
  end;

procedure TCell.Bump;
begin
  Inc(N);
  Inc(N, 10);
  Dec(N, 3);
  N := N * 2;
  F := F + 0.5;
  F := N;
  Next.N := N + 1;
  Next.Next.N := Next.N + 1;
  Inc(Next.Next.N, 5);
end;

function TCell.Chain: Integer;
begin
  Result := N * 100 + Next.N * 10 + Next.Next.N;
end;

function Replace(c: TCell): Integer;
begin
  c.N := 41;
  Result := 9;
end;

function Describe(a, b: TCell; v: Variant; w: Variant): String; forward;

// Fields of Self as arguments, beside a variable.
function TCell.Pass: String;
var
  me: TCell;
begin
  me := Self;
  Result := Describe(Next, me, N, V);
end;

function Describe(a, b: TCell; v: Variant; w: Variant): String;
begin
  Result := '';
  if a = nil then Result := Result + 'nil'
  else Result := Result + IntToStr(a.N);
  if b = nil then Result := Result + ' nil'
  else Result := Result + ' ' + IntToStr(b.N);
  Result := Result + ' ' + VarToStr(v) + ' ' + VarToStr(w);
end;

var a, b, c, none: TCell;
var i, k: Integer;
var v: Variant;
var s: String;
begin
  a := TCell.Create;
  b := TCell.Create;
  c := TCell.Create;
  a.Next := b;
  b.Next := c;
  a.Bump;
  PrintLn(IntToStr(a.N) + ' ' + FloatToStr(a.F) + ' ' + IntToStr(a.Chain));

  // Through variables and chains, Integer and Float.
  a.Next.Next.N := 3;
  a.Next.F := 2.25;
  a.Next.Next.F := a.Next.F * 2;
  Inc(a.Next.N);
  Dec(a.Next.Next.N, 2);
  Inc(a.N, a.Next.N);
  PrintLn(IntToStr(a.N) + ' ' + IntToStr(b.N) + ' ' + IntToStr(c.N) + ' ' + FloatToStr(b.F) + ' ' + FloatToStr(c.F));

  // Inc and Dec of an enumeration field, and of an Integer in a Variant field.
  a.Color := cRed;
  Inc(a.Color);
  Inc(a.Next.Color, 2);
  PrintLn(IntToStr(Ord(a.Color)) + ' ' + IntToStr(Ord(b.Color)));
  a.V := 5;
  a.V := a.V + 1;
  PrintLn(VarToStr(a.V));

  // Large values.
  a.N := 1 shl 40;
  Inc(a.N);
  PrintLn(IntToStr(a.N));
  Dec(a.N, 3);
  PrintLn(IntToStr(a.N));

  // In a loop, many times.
  b.N := 0;
  for i := 1 to 1000 do
  begin
    Inc(a.Next.N);
    a.Next.Next.N := a.Next.N * 2;
  end;
  PrintLn(IntToStr(b.N) + ' ' + IntToStr(c.N));

  c.Next := nil;
  k := c.N;
  // The value first: it may change the object stored into.
  b.N := Replace(b);
  PrintLn(IntToStr(b.N));

  // Objects and Variants from variables as arguments.
  v := 'text';
  PrintLn(Describe(a, b, v, k));
  PrintLn(Describe(none, a, Null, v));
  v := 2.5;
  PrintLn(Describe(b, none, v, a.N));
  s := Describe(a.Next, none, v, s);
  PrintLn(s);
  PrintLn(a.Pass);
  b.Next := nil;
  PrintLn(b.Pass);
  a.Next := nil;
  PrintLn(Describe(a, a.Next, v, k));
end.
