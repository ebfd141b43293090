// Fields read and written through chains of object fields (a.Next.Next.X,
// Self's fields of fields) and object variables stored from variables and
// fields (e := e.Next): nil and destroyed objects anywhere on the way raise
// as the nodes do; walks off the last reference of a list.

function Brief(s: String): String;
var
  p, q: Integer;
begin
  p := Pos(' in ', s);
  q := Pos(' [', s);
  if (p > 0) and (q > p) then Result := Copy(s, 1, p - 1) + Copy(s, q, Length(s) - q + 1)
  else Result := s;
end;

type
  TNode = class
    Name: String;
    Count: Integer;
    Ratio: Float;
    Flag: Boolean;
    Next: TNode;
    constructor Create(n: String; x: TNode);
    destructor Destroy; override;
  end;

constructor TNode.Create(n: String; x: TNode);
begin
  Name := n;
  Next := x;
  Count := Length(n);
  Ratio := Count / 2;
  Flag := Count > 1;
end;

destructor TNode.Destroy;
begin
  inherited Destroy;
end;

type
  TOwner = class
    Head: TNode;
    Spare: TNode;
    function Second: String;
    function ThirdCount: Integer;
    procedure Relink;
    procedure Walk;
  end;

function TOwner.Second: String;
begin
  Result := Head.Next.Name;
end;

function TOwner.ThirdCount: Integer;
begin
  Result := Head.Next.Next.Count;
end;

procedure TOwner.Relink;
begin
  Head.Next.Next := Spare;
  Spare.Next := nil;
  Head.Next.Count := Head.Next.Count + 10;
end;

procedure TOwner.Walk;
var e: TNode;
begin
  e := Head;
  while e <> nil do
  begin
    Print(e.Name + ':' + IntToStr(e.Count) + ' ');
    e := e.Next;
  end;
  PrintLn('');
end;

var a := TNode.Create('a', TNode.Create('bb', TNode.Create('ccc', nil)));
PrintLn(a.Next.Next.Name + ' ' + IntToStr(a.Next.Next.Count) + ' ' + FloatToStr(a.Next.Ratio) + ' ' +
        BoolToStr(a.Next.Flag) + ' ' + BoolToStr(a.Flag));
PrintLn(a.Next.Next.Next = nil);

var o := TOwner.Create;
o.Head := a;
o.Spare := TNode.Create('dddd', nil);
PrintLn(o.Second + ' ' + IntToStr(o.ThirdCount));
o.Relink;
o.Walk;

// Nil anywhere on the way.
try
  PrintLn(a.Next.Next.Next.Name);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  PrintLn(a.Next.Next.Next.Count);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  a.Next.Next.Next.Count := 1;
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  a.Next.Next.Next.Next := a;
except
  on e: Exception do PrintLn(Brief(e.Message));
end;

// A destroyed object on the way.
var d := a.Next;
var spare := o.Spare;
spare.Free;
try
  PrintLn(a.Next.Next.Name);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  a.Next.Next.Count := 3;
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  o.Walk;
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
PrintLn(d.Name);
a.Next.Next := nil;

// Stores of object variables from variables and fields.
var e, f: TNode;
e := a;
e := e;
PrintLn(e.Name);
e := e.Next;
PrintLn(e.Name);
e := e.Next;
PrintLn(e = nil);
e := a.Next;
e := e.Next;
PrintLn(e = nil);
f := nil;
try
  e := f.Next;
except
  on x: Exception do PrintLn(Brief(x.Message));
end;
PrintLn(e = nil);
f := TNode.Create('f', nil);
e := f;
f.Free;
try
  e := f.Next;
except
  on x: Exception do PrintLn(Brief(x.Message));
end;
PrintLn(e = f);

// The only reference to a chain walked away from.
procedure Chain;
var p, q: TNode;
    i: Integer;
begin
  p := nil;
  for i := 1 to 5 do p := TNode.Create('n' + IntToStr(i), p);
  q := p;
  p := nil;
  while q <> nil do
  begin
    Print(q.Name + ' ');
    q := q.Next;
  end;
  PrintLn('');
end;
Chain;
a.Next.Next := a.Next;
PrintLn(a.Next.Next.Next.Name);
a.Next.Next := nil;
PrintLn(a.Next.Next = nil);

