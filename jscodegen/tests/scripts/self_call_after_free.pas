// A method called on Self after Self was freed fails at the call, also when
// the method itself uses no field; nil Self still takes a static method.
type TA = class
  N: Integer;
  procedure Hello;
  function Count: Integer;
  property Total: Integer read Count;
  procedure Go;
  procedure GoInherited; virtual;
  procedure ReadAfter;
end;

type TB = class(TA)
  procedure GoInherited; override;
end;

procedure TA.Hello;
begin
  PrintLn('hello');
end;

function TA.Count: Integer;
begin
  Result := 3;
end;

procedure TA.Go;
begin
  Hello;
  Free;
  Hello;
  PrintLn('after');
end;

procedure TA.GoInherited;
begin
  PrintLn('base');
end;

procedure TB.GoInherited;
begin
  Free;
  inherited GoInherited;
end;

procedure TA.ReadAfter;
begin
  Free;
  PrintLn(IntToStr(Total));
end;

procedure Report(const what: String; e: Exception);
var m: String;
begin
  m := e.Message;
  if Pos(' in ', m) > 0 then m := Copy(m, 1, Pos(' in ', m) - 1) + Copy(m, Pos(' [', m), Length(m));
  PrintLn(what + ': ' + m);
end;

var a: TA;
begin
  a := TA.Create;
  try a.Go; except on e: Exception do Report('call after free', e); end;
  a := TB.Create;
  try a.GoInherited; except on e: Exception do Report('inherited after free', e); end;
  a := TA.Create;
  try a.ReadAfter; except on e: Exception do Report('getter after free', e); end;
  a := nil;
  a.Hello;
  PrintLn(IntToStr(a.Count));
end.
