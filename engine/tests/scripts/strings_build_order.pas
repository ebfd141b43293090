// Strings built by appending to a variable: the variable is read before the
// text, also when the text is a call that changes the variable; a text that
// raises leaves the variable as it was; characters, constants and
// conversions appended in loops; texts of several parts, more parts than
// are joined at once.
var s: String;
var calls: Integer;

function Change: String;
begin
  Inc(calls);
  s := 'X';
  Result := 'y';
end;

function Fail(k: Integer): String;
begin
  if k > 2 then raise Exception.Create('fail ' + IntToStr(k));
  Result := IntToStr(k);
end;

procedure Local;
var t, u: String;
    i: Integer;
begin
  t := 'a';
  t := t + Change;
  PrintLn(t + ' ' + s);
  t := '';
  u := 'pq';
  for i := 1 to 5 do
  begin
    t := t + IntToStr(i) + ';';
    t += u[i mod 2 + 1];
    t := t + Chr(64 + i);
  end;
  PrintLn(t);
  try
    for i := 1 to 5 do t := t + Fail(i);
  except
    on E: Exception do PrintLn(E.Message + ' ' + t);
  end;
end;

begin
  s := 'a';
  s := s + Change;
  PrintLn(s);
  s := 'a';
  s := s + Change + 'z';
  PrintLn(s);
  s := 'a';
  s += Change;
  PrintLn(s);
  s := 'a';
  s := s + 'b' + Change;
  PrintLn(s);
  s := 'a';
  s := s + s + s + 'b' + s;
  PrintLn(s);
  s := '0';
  s := s + '1' + '2' + '3' + '4' + '5' + '6' + '7' + '8';
  PrintLn(s);
  s := 'p';
  try
    s := s + IntToStr(7) + Fail(3) + 'q';
  except
    on E: Exception do PrintLn(E.Message + ' ' + s);
  end;
  s := 'p';
  s := s + Copy('xyz', 2, 5) + UpperCase(s) + Change;
  PrintLn(s);
  Local;
  PrintLn(calls);
end.
