// Conversions
PrintLn(IntToStr(-42) + ' ' + IntToHex(255, 1) + ' ' + IntToHex(-1, 4));
PrintLn(StrToInt('$1F') + StrToIntDef('zz', 100));
PrintLn(VarToIntDef('12', 0) + VarToIntDef('x', 7));
PrintLn(HexToInt('ff') + HexToInt('10'));
PrintLn(IntToBin(5, 8) + '|' + IntToBin(0, 0) + '|' + IntToBin(6, 1));
PrintLn(BoolToStr(True) + BoolToStr(False));
PrintLn(StrToBool('yes'));
PrintLn(StrToBool('on'));
PrintLn(FloatToStr(1234.5, -2) + ' ' + FloatToStr(2.5, 2) + ' ' + FloatToStr(1/3) + ' ' + FloatToStr(0.1, 99));
PrintLn(StrToFloat('1.5') * 2 + StrToFloatDef('x', 0.25) + VarToFloatDef('0.25', 0));
PrintLn(StrToHtml('a<b & "c"'));
PrintLn(Chr(72) + Chr(105));
PrintLn(ReverseString(Chr($1F600)) = Chr($DE00) + Chr($D83D));

// Extraction and editing: positions past the end clip
PrintLn(SubString('abcdef', 2, 4) + '|' + SubString('abcdef', 0, 3) + '|' + SubString('abcdef', 5, 99) + '|');
PrintLn(Copy('abcdef', 0, 2) + '|' + Copy('abcdef', 5, 10) + '|' + Copy('abcdef', 7, 1) + '|' + MidStr('abcdef', 2, 3));
PrintLn(CharAt('abc', 2) + '|' + CharAt('abc', 4) + '|');
PrintLn(LeftStr('abcdef', 2) + RightStr('abcdef', 2) + RightStr('ab', 5) + SubStr('abcdef', 5));
PrintLn(StrDeleteLeft('abcdef', 2) + ' ' + StrDeleteRight('abcdef', 2));
PrintLn(StrReplace('a-b-c', '-', '+') + ' ' + StrReplace('abc', '', 'x'));
PrintLn(StrAfter('key=val', '=') + '|' + StrAfter('key', '=') + '|' + StrBefore('key=val', '=') + '|' + StrBefore('key', ''));
var s := 'hello';
Delete(s, 2, 3);
PrintLn(s);
Delete(s, 10, 1);
PrintLn(s);
Insert('XY', s, 2);
PrintLn(s);
Insert('!', s, 100);
PrintLn(s);
SetLength(s, 7);
PrintLn('[' + s + ']');
SetLength(s, 2);
PrintLn('[' + s + ']');
SetLength(s, -1);
PrintLn('[' + s + ']');

// Case, trimming, search and comparison
PrintLn(LowerCase('ÉCOLE Abc') + ' ' + AnsiLowerCase('ÉCOLE Abc'));
PrintLn(UpperCase('straße') + ' ' + AnsiUpperCase('straße'));
PrintLn('[' + TrimLeft('  a  ') + '][' + TrimRight('  a  ') + '][' + Trim('  a  ') + '][' + Trim('abcdef', 1, 2) + ']');
PrintLn(Pos('cd', 'abcdcd') + PosEx('cd', 'abcdcd', 4) * 10 + PosEx('a', 'abc', 0) * 100 + RevPos('cd', 'abcdcd') * 1000);
PrintLn(SameText('abc', 'ABC'));
PrintLn(CompareText('abc', 'ABD') < 0);
PrintLn(CompareStr('abc', 'ABC') > 0);
PrintLn(AnsiCompareText('abc', 'ABC'));
PrintLn(StrMatches('Unit1.PAS', '*.pas'));
PrintLn(IsDelimiter(',;', 'a,b', 2));
PrintLn(LastDelimiter(',;', 'a,b;c') + FindDelimiter(',;', 'a,b;c') * 10 + FindDelimiter(',;', 'a,b;c', 3) * 100);
PrintLn(StrBeginsWith('abc', 'ab'));
PrintLn(StrBeginsWith('abc', ''));
PrintLn(StrEndsWith('abc', 'bc'));
PrintLn(StrContains('abc', 'd'));

// Building and quoting
PrintLn(QuotedStr('it''s') + ' ' + QuotedStr('say "hi"', '"'));
PrintLn(StringOfChar('x', 3) + '|' + StringOfChar('', 2) + '|' + StringOfChar('y', -1) + '|');
PrintLn(StringOfString('ab', 3) + DupeString('-', 2));
PrintLn(_('translated as is'));
