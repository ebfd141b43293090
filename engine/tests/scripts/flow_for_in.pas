var s := 'a' + #$D83D#$DE00 + 'z';
var c: String;
for c in s do Print('[' + c + ']');
PrintLn('');
var code: Integer;
for code in s do begin
  Print(code);
  Print(' ');
end;
PrintLn('');
for var ch in s do begin
  if ch = #$D83D#$DE00 then Print('pair') else Print(ch);
end;
PrintLn('');
var count := 0;
for var x in s do begin
  count += 1;
  if x = 'z' then break;
  if count = 1 then continue;
  Print('second ');
end;
PrintLn(count);
var lone := #$DE00 + 'b' + #$D83D;
for code in lone do begin
  Print(code);
  Print(' ');
end;
PrintLn('');
var empty := '';
for c in empty do PrintLn('never');
PrintLn(c);
