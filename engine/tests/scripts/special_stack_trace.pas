// The trace lists where the exception was made, innermost call first.
procedure Inner;
begin
  raise Exception.Create('boom');
end;

procedure Outer;
begin
  Inner;
end;

type TWorker = class
  procedure Run;
end;

procedure TWorker.Run;
begin
  Outer;
end;

function Divide(a, b: Integer): Integer;
begin
  Result := a div b;
end;

try
  TWorker.Create.Run;
except
  on E: Exception do PrintLn(E.StackTrace);
end;
PrintLn('--');
// A run-time error: where it happened, not where it was handled.
try
  PrintLn(Divide(1, 0));
except
  on E: Exception do PrintLn(E.StackTrace);
end;
PrintLn('--');
var e := Exception.Create('kept');
PrintLn(e.StackTrace);
