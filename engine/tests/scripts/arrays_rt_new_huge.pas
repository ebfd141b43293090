var n := 100000;
var a := new Integer[n, n];
