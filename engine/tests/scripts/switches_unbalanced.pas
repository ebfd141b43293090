PrintLn('start');
{$IFDEF ZEVERORU}
PrintLn('never closed');
