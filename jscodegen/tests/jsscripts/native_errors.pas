// JavaScript's own errors (no Pascal class) meet the handlers as an
// Exception: with one handler, with several, and they escape past handlers
// for other classes.
type EOther = class(Exception) end;

procedure Fail;
begin
  asm throw new TypeError("bad value"); end;
end;

try
  Fail;
except
  on E: Exception do PrintLn('one: ' + E.ClassName + ': ' + E.Message);
end;
try
  Fail;
except
  on E: EOther do PrintLn('wrong handler');
  on E: Exception do PrintLn('several: ' + E.ClassName + ': ' + E.Message);
end;
try
  try
    Fail;
  except
    on E: EOther do PrintLn('wrong handler');
  end;
except
  on E: Exception do PrintLn('escaped: ' + E.Message);
end;
try
  Fail;
except
  on E: EOther do PrintLn('wrong handler');
  else PrintLn('else part');
end;
var o: Variant := new JObject;
try
  o.missing.deeper := 1;
except
  on E: EOther do PrintLn('wrong handler');
  on E: Exception do PrintLn('native: ' + E.ClassName);
end;
