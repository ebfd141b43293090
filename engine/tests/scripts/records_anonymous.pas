var counter: Integer;
function Next: Integer;
begin
  Inc(counter);
  Result := counter;
end;

var r := record
  A := 1;
  B := 'two';
  C: Float = 2.5;
end;
PrintLn(r.A);
PrintLn(r.B);
PrintLn(r.C);
r.A := 5;
PrintLn(r.A);

var d := record
  N := Next;
  K := 7;
end;
PrintLn(d.N);
PrintLn(d.K);
PrintLn(counter);

// An anonymous record value read directly is built anew on every read.
var i: Integer;
for i := 1 to 3 do
  PrintLn((record N := Next; end).N);

var s := record
  'first name' := 'Ann';
  Age: Integer = 30;
end;
var t := s;
t.Age := 31;
PrintLn(s.Age);
PrintLn(t.Age);
