unit OrvelCL.Console;

// Console programs on Node.js: standard output and error, the command line,
// the environment and the exit code.

interface

procedure Write(const Text: Variant);
procedure WriteLn(const Text: Variant);
// A line on the standard error.
procedure ErrorLn(const Text: Variant);
// The arguments after the script's name.
function ParamCount: Integer;
// 0: the script's file name; 1 to ParamCount: the arguments.
function ParamStr(Position: Integer): String;
function GetEnvironmentVariable(const Name: String): String;
// The process's exit code when it ends.
procedure SetExitCode(Code: Integer);

implementation

procedure Write(const Text: Variant);
begin
  asm process.stdout.write(String(@Text)); end;
end;

procedure WriteLn(const Text: Variant);
begin
  asm process.stdout.write(String(@Text) + "\n"); end;
end;

procedure ErrorLn(const Text: Variant);
begin
  asm process.stderr.write(String(@Text) + "\n"); end;
end;

function ParamCount: Integer;
begin
  asm @Result = Math.max(process.argv.length - 2, 0); end;
end;

function ParamStr(Position: Integer): String;
begin
  Result := '';
  asm
    var i = (@Position) + 1;
    if (i >= 1 && i < process.argv.length) @Result = process.argv[i];
  end;
end;

function GetEnvironmentVariable(const Name: String): String;
begin
  Result := '';
  asm
    var v = process.env[@Name];
    if (v !== undefined) @Result = v;
  end;
end;

procedure SetExitCode(Code: Integer);
begin
  asm process.exitCode = @Code; end;
end;

end.
