// options: coSymbolDictionary
begin
  var unused: Integer;
  var neverWritten: Integer;
  var counter: Integer;
  var initialised := 10;
  counter := neverWritten + initialised;
  PrintLn(counter);
end;
{$HINTS OFF}
begin
  var hidden: Integer;
end;
