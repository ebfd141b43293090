// Intrinsics called as helper methods of their first argument.
var s := '42';
var i := 255;
PrintLn('%d!'.Format([5]));
PrintLn(s.ToInteger + 1);
PrintLn(i.ToHexString(4));
PrintLn('abc'.Matches('a*'));
PrintLn(s.ToFloat / 4);
PrintLn('x'.Dupe(3));
try PrintLn((s + 'zz').ToInteger); except on E: Exception do PrintLn(E.Message); end;
var d := EncodeDate(2020, 2, 29);
PrintLn(FormatDateTime('yyyy/mm/dd', d));
