{ A run-time error inside a routine called through a variable of an
  unnamed procedural type: no empty routine name in the message. }
program ViaPointer;

var
  arr: array[0..2] of Integer;
  p: procedure(i: Integer);

procedure Store(i: Integer);
begin
  arr[i] := i + 1;
end;

begin
  p := Store;
  try p(3); except on E: Exception do PrintLn(E.Message); end;
  try p(-1); except on E: Exception do PrintLn(E.Message); end;
  p(2);
  PrintLn(arr[2]);
end.
