unit OrvelCL.Timers;

// The timers of the JavaScript host (browser, Node.js, Espruino); the answer
// is the handle to clear them with.

interface

type
  TProcedureRef = procedure;

function SetTimeout(const Handler: TProcedureRef; Milliseconds: Integer): Integer;
procedure ClearTimeout(Handle: Integer);
function SetInterval(const Handler: TProcedureRef; Milliseconds: Integer): Integer;
procedure ClearInterval(Handle: Integer);

implementation

function SetTimeout(const Handler: TProcedureRef; Milliseconds: Integer): Integer;
begin
  asm @Result = setTimeout(@Handler, @Milliseconds); end;
end;

procedure ClearTimeout(Handle: Integer);
begin
  asm clearTimeout(@Handle); end;
end;

function SetInterval(const Handler: TProcedureRef; Milliseconds: Integer): Integer;
begin
  asm @Result = setInterval(@Handler, @Milliseconds); end;
end;

procedure ClearInterval(Handle: Integer);
begin
  asm clearInterval(@Handle); end;
end;

end.
