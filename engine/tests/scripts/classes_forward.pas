type TNode = class;
type TList = class
  Head: TNode;
  Count: Integer;
end;
type TNode = class
  Value: Integer;
  Next: TNode;
end;
var l := TList.Create;
l.Head := TNode.Create;
l.Head.Value := 42;
l.Head.Next := TNode.Create;
l.Head.Next.Value := 7;
PrintLn(l.Head.Value + l.Head.Next.Value);
PrintLn(l.Head.Next.Next = nil);

type TPart = partial class
  A: Integer = 1;
end;
type TPart = partial class
  B: Integer = 2;
end;
var t := TPart.Create;
PrintLn(t.A + t.B);

type TBase = class
  Id: Integer = 10;
end;
type TMixed = class partial (TBase)
  C: String = 'c';
end;
type TMixed = class partial (TBase)
  D: String = 'd';
end;
var m := TMixed.Create;
PrintLn(m.C + m.D + IntToStr(m.Id));
