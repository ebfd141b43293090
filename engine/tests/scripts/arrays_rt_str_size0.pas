var s := 'abc';
var t := '';
s[2] := t;
