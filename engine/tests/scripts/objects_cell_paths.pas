// Object references read and written straight from their cells: Free and
// inherited Destroy on variables and fields, field stores from variables,
// arguments that are variables, fields, nil and constants, nil results,
// and tests against nil; each with nil and destroyed holders, which raise
// as the nodes do.

// The message without the routine it was raised in, which generated code
// does not name.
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
    procedure FreeNext;
    procedure Link(other: TItem);
  end;

constructor TItem.Create(n: String; x: TItem);
begin
  Name := n;
  Next := x;
end;

destructor TItem.Destroy;
begin
  PrintLn('destroy ' + Name);
  Next.Free;
  inherited Destroy;
end;

procedure TItem.FreeNext;
begin
  Next.Free;
end;

procedure TItem.Link(other: TItem);
begin
  other.Next := Self;
end;

function NameOf(i: TItem): String;
begin
  if i = nil then Result := 'nil' else Result := i.Name;
end;

function NextName(i: TItem): String;
begin
  if i.Next <> nil then Result := i.Next.Name else Result := 'none';
end;

function Pass(i: TItem; s: String): TItem;
begin
  PrintLn(s + ' ' + NameOf(i));
  Result := i;
end;

function Nothing(n: Integer): TItem;
begin
  if n > 0 then Result := TItem.Create('made', nil);
end;

procedure Run;
var
  a, b, c: TItem;
begin
  a := TItem.Create('a', TItem.Create('b', nil));
  PrintLn(NextName(a));
  Pass(a.Next, 'field');
  Pass(a, 'var');
  Pass(nil, 'nil');
  PrintLn(NameOf(Nothing(0)));
  c := Nothing(1);
  PrintLn(NameOf(c));
  c.Free;
  a.FreeNext;
  PrintLn('freed next');
  try
    a.FreeNext;
  except
    on E: Exception do PrintLn('next again: ' + Brief(E.Message));
  end;
  a.Next := nil;
  PrintLn(NextName(a));
  a.Free;
  try
    a.Next.Free;
  except
    on E: Exception do PrintLn('field of destroyed: ' + Brief(E.Message));
  end;
  try
    if a.Next = nil then PrintLn('tested');
  except
    on E: Exception do PrintLn('test of destroyed: ' + Brief(E.Message));
  end;
  try
    Pass(a.Next, 'field');
  except
    on E: Exception do PrintLn('argument of destroyed: ' + Brief(E.Message));
  end;
  try
    a.Next := nil;
  except
    on E: Exception do PrintLn('store into destroyed: ' + Brief(E.Message));
  end;
  b := nil;
  b.Free;
  try
    b.Next.Free;
  except
    on E: Exception do PrintLn('field of nil: ' + Brief(E.Message));
  end;
  try
    if b.Next <> nil then PrintLn('tested');
  except
    on E: Exception do PrintLn('test of nil: ' + Brief(E.Message));
  end;
  try
    PrintLn(NextName(b));
  except
    on E: Exception do PrintLn('argument of nil: ' + Brief(E.Message));
  end;
  b := TItem.Create('b2', nil);
  c := TItem.Create('c2', nil);
  b.Link(c);
  PrintLn(NextName(c));
  // A field that holds an object is replaced through the field's own store.
  c.Next := TItem.Create('d2', nil);
  PrintLn(NextName(c));
  c.Next.Free;
  c.Next := b;
  c.Free;
  try
    b.Free;
  except
    on E: Exception do PrintLn('b2 again: ' + Brief(E.Message));
  end;
end;

// Instances made after others of the same size went start from their own
// defaults, whatever the others held.
type
  TDefaults = class
    Tag: Integer = 7;
    Text: String = 'fresh';
    Other: TObject;
  end;
type
  TSameSize = class
    A, B, C: Integer;
  end;

procedure Reuse;
var
  i: Integer;
  d: TDefaults;
  s: TSameSize;
begin
  for i := 1 to 3 do
  begin
    d := TDefaults.Create;
    PrintLn(IntToStr(d.Tag) + ' ' + d.Text + ' ' + BoolToStr(d.Other = nil));
    d.Tag := i;
    d.Text := 'used ' + IntToStr(i);
    d.Other := TObject.Create;
    d.Other.Free;
    d.Free;
    s := TSameSize.Create;
    PrintLn(IntToStr(s.A + s.B + s.C));
    s.A := 5;
    s.C := 9;
    s.Free;
  end;
end;

Run;
Reuse;
