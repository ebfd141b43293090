// Errors raised inside loops: bound errors of element reads, stores and
// steps (from the index variable plus a constant, a constant and any other
// index), a step that is not positive, and an error of a host routine in a
// block with declarations of its own; the stores done before an error stay
// done.
var a: array [1..5] of Integer;
var b: array [0..3] of Integer;
var i, j, k, n, total: Integer;
var items: array of String;

begin
  for n := 0 to 9 do
    try
      for i := 0 to 3 do b[i] := i;
      i := 0;
      j := 0;
      case n of
        0: while i < 10 do begin b[i] := b[i] + 1; Inc(i); end;
        1: for i := 3 downto -5 do j := j + b[i];
        2: for i := 0 to 9 do b[i + 1] := b[i];
        3: for i := 0 to 9 do b[i - 1] := 7;
        4: for i := 1 to 9 do Inc(b[i * 2]);
        5: repeat Dec(b[3 - i]); Inc(i); until i > 9;
        6: for i := 0 to 5 do if b[i] > 100 then Break;
        7: for i := 0 to 5 do b[i] := b[j + 5];
        8: while True do begin k := b[j]; Inc(j, 2); end;
        9: for i := 1 to 10 step j do Inc(k);
      end;
      PrintLn('not reached');
    except
      on E: Exception do PrintLn(IntToStr(n) + ': ' + E.Message + ' ' + IntToStr(i) + ' ' + IntToStr(b[1]));
    end;
  i := 1;
  try
    while True do
    begin
      a[i] := i * i;
      Inc(i);
    end;
  except
    on E: Exception do PrintLn(E.Message);
  end;
  PrintLn(IntToStr(a[1]) + ' ' + IntToStr(a[5]) + ' ' + IntToStr(i));
  items := ['1', '22', 'z3', '4'];
  total := 0;
  try
    for i := 0 to High(items) do
    begin
      var v := 0;
      v := StrToInt(items[i]);
      total := total + v;
      PrintLn(total);
    end;
  except
    on E: Exception do PrintLn(E.ClassName + ': ' + E.Message);
  end;
  items := ['5', 'y'];
  for i := 0 to High(items) do
  begin
    var v := StrToInt(items[i]);
    total := total + v;
    PrintLn(total);
  end;
end.
