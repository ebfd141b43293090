type TIntHelper = helper for Integer
  const Ten = 10;
  class const Hundred = 100;
  class var Counter: Integer;
end;

type TStrHelper = record helper for String
  const Greeting = 'hello';
end;

type TNum = Integer;

PrintLn(Integer.Ten);
PrintLn(Integer.Hundred);
var i := 5;
PrintLn(i.Ten + i);
PrintLn(TNum.Ten);
Integer.Counter := 3;
Integer.Counter += 4;
PrintLn(Integer.Counter);
PrintLn(String.Greeting);
PrintLn('x'.Greeting);
