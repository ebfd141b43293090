var s := 'abc';
s[2] := 'xy';
