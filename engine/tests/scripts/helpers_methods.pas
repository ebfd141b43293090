type TIntHelper = helper for Integer
  function Twice: Integer;
  function Plus(n: Integer): Integer;
  class function Parse(s: String): Integer; static;
  property Doubled: Integer read Twice;
end;

function TIntHelper.Twice: Integer;
begin
  Result := Self * 2;
end;

function TIntHelper.Plus(n: Integer): Integer;
begin
  Result := Self + n;
end;

class function TIntHelper.Parse(s: String): Integer;
begin
  Result := StrToInt(s);
end;

type TStrHelper = helper for String
  function Wrapped: String;
end;

function TStrHelper.Wrapped: String;
begin
  Result := '[' + Self + ']';
end;

type TInts = array of Integer;
type TIntsHelper = helper for TInts
  function Sum: Integer;
end;

function TIntsHelper.Sum: Integer;
begin
  for var v in Self do Result += v;
end;

var i := 7;
PrintLn(i.Twice);
PrintLn(i.Plus(3).Twice);
PrintLn(Integer.Parse('12') + 1);
PrintLn(i.Doubled);
PrintLn('abc'.Wrapped);
var a: TInts := [1, 2, 3, 4];
PrintLn(a.Sum);
