uses CycleA;
PrintLn('never');
