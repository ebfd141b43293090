// options: coSymbolDictionary coHintsDisabled
{$HINTS PEDANTIC}
procedure Work;
begin
  var unused: Integer;
end;
{$HINT 'switch hints still show'}
Work;
PrintLn('done');
