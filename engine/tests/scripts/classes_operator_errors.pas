type TBag = class
  procedure Two(a, b: Integer); begin end;
  procedure One(a: Integer); begin end;
  procedure OneStr(a: String); begin end;
  function NotBool(a: Integer): Integer; begin Result := a; end;
  X: Integer;
  class operator += Integer uses One;
  class operator += Integer uses One;
  class operator -= Integer uses OneStr;
  class operator in Integer uses NotBool;
  class operator in String uses One;
  class operator *= Integer uses Two;
end;
