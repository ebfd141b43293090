{$DEFINE FOO}
resourcestring Greeting = 'Hello';
type TDay = (Mon, Tue, Wed);
PrintLn(Greeting);
PrintLn(ConditionalDefined('FOO'));
PrintLn(ConditionalDefined('BAR'));
{$IF Defined('FOO')}
PrintLn('foo on');
{$ENDIF}
{$IF Declared('TDay') and not Declared('Nope')}
PrintLn('declared');
{$ENDIF}
var c := Mon;
PrintLn(Ord(Succ(c)));
PrintLn(Ord(c));
Inc(c);
PrintLn(Ord(c));
