unit ClassesUnit;

interface

type
  TItem = class;
  TList = class
    First: TItem;
    Count: Integer = 0;
    class var Made: Integer;
  end;
  TItem = class
    Value: String = 'item';
  end;
  TPartly = partial class
    A: Integer = 1;
  end;

implementation

type
  TPartly = partial class
    B: Integer = 2;
  end;

initialization
  TList.Made := 3;
  var p := TPartly.Create;
  PrintLn(p.A + p.B);
end.
