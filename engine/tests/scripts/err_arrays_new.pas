var a := new Integer[1, 'x'];
var c := new Integer;
