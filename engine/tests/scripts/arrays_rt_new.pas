var n := -1;
var a := new Integer[n];
