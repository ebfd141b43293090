// Stack traces and the call stack of an uncaught error through methods,
// virtual calls, nested routines and exception classes of the script.
type EMine = class(Exception)
  Code: Integer;
end;

type TBase = class
  procedure Run(n: Integer); virtual;
end;

type TChild = class(TBase)
  procedure Run(n: Integer); override;
end;

function Make(n: Integer): Exception;
begin
  if n > 0 then
    Result := EMine.Create('mine')
  else
    Result := Exception.Create('plain');
end;

procedure Show(e: Exception);
begin
  PrintLn(e.ClassName + ': ' + e.Message);
  PrintLn(e.StackTrace);
end;

procedure TBase.Run(n: Integer);
begin
  Show(Make(n));
end;

procedure TChild.Run(n: Integer);
  procedure Deeper(k: Integer);
  begin
    Show(Make(k));
  end;
begin
  inherited Run(n);
  Deeper(n);
end;

function Ratio(a: array of Integer; i: Integer): Integer;
begin
  Result := a[0] div a[i];
end;

function Twice(x: Integer): Integer;
begin
  if x = 2 then raise Exception.Create('two');
  Result := 2 * x;
end;

function Compare(a, b: Integer): Integer;
begin
  if a = b then raise Exception.Create('same');
  Result := a - b;
end;

procedure Fail(depth: Integer);
begin
  if depth = 0 then
    raise EMine.Create('deep')
  else
    Fail(depth - 1);
end;

var b: TBase := TChild.Create;
b.Run(1);
b.Run(0);
try
  PrintLn(Ratio([1, 0], 1));
except
  on E: Exception do begin
    PrintLn(E.Message);
    PrintLn(E.StackTrace);
  end;
end;
try
  Fail(2);
except
  on E: EMine do PrintLn(E.StackTrace);
end;
// Routines that Map and Sort call back.
var a: array of Integer := [1, 2];
try
  a := a.Map(Twice);
except
  on E: Exception do PrintLn(E.StackTrace);
end;
a := [3, 3];
try
  a.Sort(Compare);
except
  on E: Exception do PrintLn(E.StackTrace);
end;
PrintLn('--');
Fail(1);
