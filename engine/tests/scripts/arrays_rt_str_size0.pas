var s := 'abc';
s[2] := '';
