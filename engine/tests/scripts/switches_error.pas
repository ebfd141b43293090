{$ERROR 'the script reports an error'}
PrintLn('read on');
{$HINTS MAYBE}
{$FOO bar}
PrintLn('read on after the unknown switch');
{$FATAL 'the script stops here'}
PrintLn(neverRead);
