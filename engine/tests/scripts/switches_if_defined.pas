{$DEFINE Feature}
{$IF Defined('Feature') and not Defined('Other')}
PrintLn('defined');
{$ENDIF}
{$IF Declared('PrintLn')}
PrintLn('declared');
{$ENDIF}
{$IF Declared('Nothing')}
PrintLn('never');
{$ELSE}
PrintLn('not declared');
{$ENDIF}
{$HINTS PEDANTIC}
PrintLn(ABS(-3));
{$HINTS STRICT}
PrintLn(ABS(-4));
