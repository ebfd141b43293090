// Characters of strings compared and converted: s[i] against a constant,
// against another character and under Ord, and the errors on the way.
var s := 'a;b;';
var t := 'xa';
var w := 'é€';
var i, n: Integer;
n := 0;
for i := 1 to Length(s) do
  if s[i] = ';' then Inc(n);
PrintLn(n);
PrintLn(s[1] = 'a');
PrintLn(s[1] = 'ab');
PrintLn(s[1] = '');
PrintLn(s[1] <> '');
PrintLn(s[1] <> 'a');
PrintLn('b' = s[3]);
PrintLn(';' <> s[2]);
PrintLn(s[1] = t[2]);
PrintLn(s[1] <> t[1]);
PrintLn(Ord(s[2]));
PrintLn(Ord(w[1]));
PrintLn(Ord(w[2]));
for i := 0 to 5 do
  try
    case i of
      0: PrintLn(s[i] = 'a');
      1: PrintLn(t[i + 2] <> s[i]);
      2: PrintLn('x' = s[i + 3]);
      3: PrintLn(s[i] = t[i]);
      4: PrintLn(Ord(s[i + 1]));
    else
      PrintLn(Ord(s[i - 5]));
    end;
  except
    on E: Exception do PrintLn(E.Message);
  end;

// A loop that ends at the last Integer.
n := 0;
for i := High(Integer) - 2 to High(Integer) do Inc(n);
PrintLn(n);
