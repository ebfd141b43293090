// s := s + ... where the text calls routines: s is read before the text
// runs, whatever the routines change.
var seed: Integer := 5;
function Next: String;
begin
  seed := (seed * 7 + 3) mod 26;
  Result := Chr(97 + seed);
end;
function Word(n: Integer): String;
var i: Integer;
begin
  Result := '';
  for i := 1 to n do
    Result := Result + Next;
end;
function Parts: String;
var s: String;
begin
  s := 'p';
  s := s + Next + IntToStr(seed) + Next;
  Result := s;
end;
function Change(var x: String): String;
begin
  x := 'zz';
  Result := 'c';
end;
function ByVar: String;
var s: String;
begin
  s := 'ab';
  s := s + Change(s);
  Result := s;
end;
function Nested: String;
var s: String;
  procedure Reset;
  begin
    s := 'q';
  end;
  function Tail: String;
  begin
    Reset;
    Result := 'x';
  end;
begin
  s := 'a';
  s := s + Tail;
  Result := s;
end;
function Depth(n: Integer): String;
begin
  Result := IntToStr(n);
  if n > 0 then
    Result := Result + Depth(n - 1);
end;
function Fails: String;
begin
  raise Exception.Create('no text');
end;
function Kept: String;
var s: String;
begin
  s := 'k';
  try
    s := s + Fails;
  except
    on E: Exception do s := s + '!' + E.Message;
  end;
  Result := s;
end;
PrintLn(Word(12));
PrintLn(Parts);
PrintLn(ByVar);
PrintLn(Nested);
PrintLn(Depth(5));
PrintLn(Kept);
