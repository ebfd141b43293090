{$HINT 'a hint of the script'}
{$WARNING 'a warning of the script'}
{$WARNINGS OFF}
{$WARNING 'not shown'}
{$WARNINGS ON}
{$HINTS OFF}
{$HINT 'not shown'}
{$HINTS ON}
{$HINT 'shown again'}
var abc := 1;
{$HINTS PEDANTIC}
PrintLn(ABC);
{$HINTS NORMAL}
PrintLn(ABC);
{$R 'icons.res'}
{$CODEGEN 'ignored without a code generator'}
