var a := StrSplit('a,,b', ',');
PrintLn(StrJoin(a, '|'));
PrintLn(StrJoin(StrSplit('', ','), '|') + '.');
PrintLn(StrJoin(StrSplit('ab', ''), '+'));
PrintLn(StrJoin(StrSplit('one::two:::three', '::'), ' '));
PrintLn(StrJoin(StrSplit('1,2,3,4,5,6,7', ','), ';'));
