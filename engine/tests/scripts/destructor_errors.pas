// Errors raised by destructors that Free runs, and calls through run-time
// type information that raise.
var Total: Integer;

type TRaises = class
  Name: String;
  constructor Create(n: String); begin Name := n; end;
  destructor Destroy; override;
end;

destructor TRaises.Destroy;
begin
  PrintLn('destroying ' + Name);
  raise Exception.Create('from ' + Name);
end;

type TDivides = class
  destructor Destroy; override;
end;

destructor TDivides.Destroy;
var zero: Integer;
begin
  PrintLn(1 div zero);
end;

type TFreesItself = class
  destructor Destroy; override;
end;

destructor TFreesItself.Destroy;
begin
  Free;
end;

type TCounts = class
  destructor Destroy; override;
end;

destructor TCounts.Destroy;
begin
  Total := Total + 42;
end;

type TFoo = class
  published
    procedure Boom(n: Integer);
    begin
      if n = 0 then raise Exception.Create('boom');
      PrintLn(10 div (n - 1));
    end;
end;

procedure FreeInARoutine;
var a, b, c: Integer;
begin
  a := 7; b := 8; c := 9;
  TCounts.Create.Free;
  PrintLn(a + b + c);
end;

try
  TRaises.Create('first').Free;
except
  on E: Exception do PrintLn('caught: ' + E.Message);
end;

try
  TDivides.Create.Free;
except
  on E: Exception do PrintLn('caught: ' + E.Message);
end;

try
  TFreesItself.Create.Free;
except
  PrintLn('caught the recursion');
end;

// Raised once: dropping the last reference does not run it again.
var o := TRaises.Create('second');
try
  o.Free;
except
  on E: Exception do PrintLn('caught: ' + E.Message);
end;
o := nil;

FreeInARoutine;
TCounts.Create.Free;
PrintLn(Total);

var a := RTTIRawAttributes;
for var i := 0 to High(a) do
  if (a[i].A is RTTIMethodAttribute) and (RTTIMethodAttribute(a[i].A).Name = 'Boom') then begin
    var m := RTTIMethodAttribute(a[i].A);
    try
      m.Call(TFoo.Create, [0]);
    except
      on E: Exception do PrintLn('caught: ' + E.Message);
    end;
    try
      m.Call(TFoo.Create, [1]);
    except
      on E: Exception do PrintLn('caught: ' + E.ClassName + ': ' + E.Message);
    end;
  end;

TRaises.Create('last').Free;
PrintLn('not reached');
