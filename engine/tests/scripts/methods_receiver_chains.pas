// Methods called on receivers read from their cells: variables, fields of
// Self and fields reached through object fields. Nil and destroyed receivers
// raise as before, a static method still runs on nil, and a method that
// drops the last other reference to its own object keeps it to the end.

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
  TItem = class
    Name: String;
    Next: TItem;
    constructor Create(n: String; x: TItem);
    destructor Destroy; override;
    function Describe: String; virtual;
    function Plain: String;
    procedure DropMe;
    procedure Fail(n: Integer); virtual;
  end;

type
  TSpecial = class(TItem)
    function Describe: String; override;
  end;

var root: TItem;

constructor TItem.Create(n: String; x: TItem);
begin
  Name := n;
  Next := x;
end;

destructor TItem.Destroy;
begin
  inherited Destroy;
end;

function TItem.Describe: String;
begin
  Result := 'item ' + Name;
end;

function TItem.Plain: String;
begin
  if Self = nil then Result := 'plain on nil' else Result := 'plain ' + Name;
end;

procedure TItem.DropMe;
begin
  root.Next := nil;
  PrintLn('still here: ' + Name + ' ' + Describe);
end;

procedure TItem.Fail(n: Integer);
begin
  if n = 0 then raise Exception.Create('failed in ' + Name);
  Next.Fail(n - 1);
end;

function TSpecial.Describe: String;
begin
  Result := 'special ' + Name + ' / ' + inherited Describe;
end;

type
  THolder = class
    First: TItem;
    procedure Show;
  end;

procedure THolder.Show;
begin
  PrintLn(First.Describe + ', ' + First.Next.Describe + ', ' + First.Next.Next.Plain);
end;

root := TItem.Create('r', TSpecial.Create('s', TItem.Create('t', nil)));
PrintLn(root.Next.Describe);
PrintLn(root.Next.Next.Describe);
PrintLn(root.Next.Next.Next.Plain);
var h := THolder.Create;
h.First := root;
h.Show;

try
  PrintLn(root.Next.Next.Next.Describe);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  root.Fail(5);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  root.Fail(1);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;

var t := root.Next.Next;
t.Free;
try
  PrintLn(root.Next.Next.Describe);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  PrintLn(root.Next.Next.Plain);
except
  on e: Exception do PrintLn(Brief(e.Message));
end;
try
  h.Show;
except
  on e: Exception do PrintLn(Brief(e.Message));
end;

root.Next.Next := nil;
t := nil;
root.Next.DropMe;
PrintLn(root.Next = nil);
root.Next := TItem.Create('u', nil);
root.Next.DropMe;
PrintLn('end');
