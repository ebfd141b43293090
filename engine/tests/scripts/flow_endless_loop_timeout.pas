// options: timeout=200
// An endless loop ends with the run's time-out instead of hanging the tests.
var n := 0;
PrintLn('start');
while True do Inc(n);
PrintLn('never');
