procedure Check(n: Integer);
begin
  try
    case n of
      0: raise Exception.Create('zero');
      1: raise EAssertionFailed.Create('assert');
      2: raise EDelphi.Create('EHost', 'host');
    end;
    PrintLn('no error');
  except
    on E: EAssertionFailed do PrintLn('assertion: ' + E.Message);
    on E: EDelphi do PrintLn('delphi: ' + E.Message);
    on E: Exception do PrintLn('first match: ' + E.ClassName);
    on E: EAssertionFailed do PrintLn('never: only the first match runs');
  end;
end;

procedure CheckElse(n: Integer);
begin
  try
    if n = 0 then raise Exception.Create('plain');
    raise EAssertionFailed.Create('typed');
  except
    on E: EAssertionFailed do PrintLn('typed handler');
  else
    PrintLn('else part');
  end;
end;

var i: Integer;
for i := 0 to 3 do Check(i);
CheckElse(0);
CheckElse(1);

try
  try
    raise Exception.Create('inner');
  except
    on E: Exception do begin
      PrintLn('handling ' + E.Message);
      raise;
    end;
  end;
except
  on E: Exception do PrintLn('outer got ' + E.Message);
end;

try
  try
    raise EAssertionFailed.Create('unhandled here');
  except
    on E: EDelphi do PrintLn('wrong handler');
  end;
except
  PrintLn('propagated to the plain except part');
end;

try
  raise Exception.Create('both');
except
  PrintLn('handler first');
finally
  PrintLn('finally after');
end;

try
  try
    raise Exception.Create('first');
  finally
    raise Exception.Create('replaced');
  end;
except
  on E: Exception do PrintLn(E.Message);
end;
