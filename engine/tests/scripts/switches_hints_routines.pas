// options: coSymbolDictionary hlPedantic
procedure Work(const o: TObject; var p: TObject; var q: TObject);
begin
  var unused: Integer;
  var neverWritten: Integer;
  PrintLn(neverWritten);
  q := nil;
end;

function Twice(x: Integer): Integer;
begin
  PrintLn(x * 2);
end;

function Fine(x: Integer): Integer;
begin
  Result := x;
end;

function ViaExit(x: Integer): Integer;
begin
  Exit(x);
end;

{$HINTS OFF}
procedure Quiet;
begin
  var alsoUnused: Integer;
end;
{$HINTS ON}

var o: TObject;
Work(o, o, o);
Twice(1);
Quiet;
PrintLn(Fine(3));
PrintLn(ViaExit(4));
