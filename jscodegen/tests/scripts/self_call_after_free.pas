// A method called on Self after Self was freed fails at the call, also when
// the method itself uses no field; nil Self still takes a static method, and
// fails at its first field. An argument that frees the object runs after the
// call's check: the method's field read tells.
type TA = class
  N: Integer;
  procedure Hello;
  function Count: Integer;
  property Total: Integer read Count;
  procedure Go;
  procedure GoInherited; virtual;
  procedure ReadAfter;
  procedure Show;
  procedure Take(k: Integer);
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

procedure TA.Show;
var v: Integer;
begin
  PrintLn('show');
  v := N;
  PrintLn(IntToStr(v));
end;

procedure TA.Take(k: Integer);
var v: Integer;
begin
  PrintLn('take ' + IntToStr(k));
  v := N;
  PrintLn(IntToStr(v));
end;

var victim: TA;

function Kill: Integer;
begin
  victim.Free;
  Result := 5;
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
  try a.Show; except on e: Exception do Report('field of nil Self', e); end;
  a := TA.Create;
  a.N := 4;
  a.Show;
  victim := a;
  try a.Take(Kill); except on e: Exception do Report('argument frees', e); end;
end.
