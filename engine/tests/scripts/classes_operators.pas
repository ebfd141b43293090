type TBag = class
  Total: Integer;
  Items: String;
  procedure AddInt(v: Integer);
  begin
    Total := Total + v;
  end;
  procedure AddStr(s: String);
  begin
    Items := Items + s;
  end;
  procedure SubInt(v: Integer);
  begin
    Total := Total - v;
  end;
  function Has(v: Integer): Boolean;
  begin
    Result := v <= Total;
  end;
  class operator += Integer uses AddInt;
  class operator += String uses AddStr;
  class operator -= Integer uses SubInt;
  class operator in Integer uses Has;
end;
var b := TBag.Create;
b += 5;
b += 10;
b -= 3;
b += 'ab';
b += 'cd';
PrintLn(b.Total);
PrintLn(b.Items);
PrintLn(5 in b);
PrintLn(20 in b);
