var s := 'abc';
s[1] := 'xy';
s[2] := '';
s[3] := 'z';
