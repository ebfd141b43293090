var s := 'abc';
var t := 'xy';
s[2] := t;
