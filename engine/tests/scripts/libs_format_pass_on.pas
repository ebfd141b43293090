function Fmt(const fmt: String; const args: array of const): String;
begin
  Result := Format(fmt, args);
end;

procedure Show(const args: array of const);
begin
  PrintLn(Format('%d-%s-%d', args));
  PrintLn(Fmt('%d/%s/%d', args));
end;

PrintLn(Fmt('%s is %d', ['x', 42]));
PrintLn(Fmt('%.2f|%5s|', [1.5, 'ab']));
PrintLn(Fmt('none', []));
Show([1, 'two', 3]);
const C: array [0..1] of Variant = (5, 'x');
PrintLn(Format('%d %s', C));
var sa: array [0..1] of Variant;
sa[0] := 1;
sa[1] := 'y';
try
  PrintLn(Format('%d %s', sa));
except
  on E: Exception do PrintLn(E.Message);
end;
try
  PrintLn(Fmt('%d', ['not a number']));
except
  on E: Exception do PrintLn('refused');
end;
