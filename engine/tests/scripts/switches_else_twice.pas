{$IFDEF Missing}
PrintLn(1);
{$ELSE}
PrintLn(2);
{$ELSE}
PrintLn(3);
{$ENDIF}
