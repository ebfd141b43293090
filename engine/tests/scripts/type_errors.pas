var s := 'a';
s := 1;
var i := 1 + 'b';
