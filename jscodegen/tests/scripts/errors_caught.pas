// Run-time errors reach "except" handlers with the interpreter's classes and
// messages, with one handler, with several and with an else part.
type EOther = class(Exception) end;

procedure Show(E: Exception);
begin
  PrintLn(E.ClassName + ': ' + E.Message);
end;

procedure Check(x: Integer);
begin
  Assert(x > 0, 'x must be positive');
end;

function Compare(a, b: Integer): Integer;
begin
  Result := a - b;
end;

var a: array of Integer := [1, 2];
var st: array [1..3] of Integer;
var z := 0;
var i := 5;
var s := 'abc';
var t := 'xy';
var o: TObject;
var n := -1;
try PrintLn(a[i]); except on E: Exception do Show(E); end;
try a[i] := 1; except on E: Exception do Show(E); end;
try PrintLn(st[i]); except on E: Exception do Show(E); end;
try PrintLn(s[i]); except on E: Exception do Show(E); end;
try s[2] := t; except on E: Exception do Show(E); end;
try PrintLn(i div z); except on E: Exception do Show(E); end;
try PrintLn(i mod z); except on E: Exception do Show(E); end;
try Check(0); except on E: Exception do Show(E); end;
try PrintLn(o.ClassName); except on E: Exception do Show(E); end;
try a.Delete(1, 5); except on E: Exception do Show(E); end;
try a.Delete(0, n); except on E: Exception do Show(E); end;
try a.SetLength(n); except on E: Exception do Show(E); end;
try a := new Integer[n]; except on E: Exception do Show(E); end;
try PrintLn(Chr(z - 1)); except on E: Exception do Show(E); end;
try PrintLn(a.Peek); a.Clear; PrintLn(a.Peek); except on E: Exception do Show(E); end;
try
  PrintLn(a[i]);
except
  on E: EAssertionFailed do PrintLn('wrong handler');
  on E: Exception do Show(E);
end;
try
  Check(-1);
except
  on E: EOther do PrintLn('wrong handler');
  on E: EAssertionFailed do Show(E);
end;
try
  try
    PrintLn(i div z);
  except
    on E: EOther do PrintLn('wrong handler');
  end;
except
  on E: Exception do Show(E);
end;
try
  PrintLn(i mod z);
except
  on E: EOther do PrintLn('wrong handler');
  else PrintLn('else part');
end;
try
  raise EOther.Create('mine');
except
  on E: EAssertionFailed do PrintLn('wrong handler');
  on E: EOther do Show(E);
end;
a := [3, 1, 2];
a.Sort(Compare);
PrintLn(a.Map(IntToStr).Join(','));
