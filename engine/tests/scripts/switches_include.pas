{$I 'switches_greeting.inc'}
var answer := {$INCLUDE 'switches_value.inc'};
PrintLn(answer);
{$INCLUDE_ONCE 'switches_once.inc'}
{$INCLUDE_ONCE 'switches_once.inc'}
{$INCLUDE_ONCE 'SWITCHES_ONCE.inc'}
{$I 'switches_dir/switches_outer.inc'}
{$I 'switches_empty.inc'}
PrintLn({$I %LINENUM%} * 2);
PrintLn({$I %LINE%});
PrintLn({$I %FUNCTION%});
