function Fmt(const fmt: String; const args: array of const): String;
begin
  Result := Format(fmt, args);
end;

procedure Show(args: array of const);
begin
  PrintLn(Format('%d-%s-%d', args));
  PrintLn(Length(args));
end;

PrintLn(Fmt('%s is %d', ['x', 42]));
PrintLn(Fmt('%.2f|%5s|', [1.5, 'ab']));
PrintLn(Fmt('none', []));
Show([1, 'two', 3]);
var a: array of Variant;
a.SetLength(1);
a[0] := 7;
try
  PrintLn(Format('%d', a));
except
  on E: Exception do PrintLn(E.Message);
end;
