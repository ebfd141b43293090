// The host component is the unit Default: its output functions can be named
// through it.
Default.PrintLn('qualified');
Default.Print('a');
Print('b');
PrintLn('');
