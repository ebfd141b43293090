{$DEFINE Feature}
{$IFDEF feature}
PrintLn('feature on');
{$ELSE}
PrintLn('feature off');
{$ENDIF}
{$IFNDEF Missing}
PrintLn('Missing is not defined');
{$ENDIF}
{$ifdef zeveroru}
PrintLn('ZEVERORU is always defined');
{$endif}
{$IFDEF Missing}
  {$IF Nested}
  PrintLn('never');
  {$ENDIF}
  this text is not compiled (
{$ELSE}
PrintLn('else branch');
{$ENDIF}
{$UNDEF Feature}
{$IFDEF Feature}
PrintLn('still defined');
{$ELSE}
PrintLn('Feature undefined');
{$ENDIF}
{$IF 2 * 3 = 6}
PrintLn('constant condition');
{$ENDIF}
var n := 1 {$IFDEF ZEVERORU} + 41 {$ENDIF};
PrintLn(n);
{$IFDEF OtherCompiler}{$MODE objfpc}{$ENDIF}
PrintLn('done');
