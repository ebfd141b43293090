// Field cells reached as a whole rather than one at a time: by-reference
// parameters on fields, records and static arrays held in fields, fields read
// by a destructor that runs when the last reference goes, and objects still
// alive (some in a cycle) when the run ends.
type
  TPos = record
    X, Y: Integer;
  end;

type
  TBox = class
    A, B: Integer;
    Name: String;
    Pos: TPos;
    Grid: array [0..2] of Integer;
    Next: TBox;
    destructor Destroy; override;
  end;

destructor TBox.Destroy;
begin
  PrintLn('destroy ' + Name + ' ' + IntToStr(A) + ' ' + IntToStr(B) + ' ' + IntToStr(Pos.X) + ' ' +
    IntToStr(Grid[1]));
  inherited Destroy;
end;

procedure Exchange(var x, y: Integer);
begin
  var t := x;
  x := y;
  y := t;
end;

var Held: TBox;

// The object goes while its field is still passed by reference: the
// parameter keeps working on what it was given.
procedure Drop(var x: Integer);
begin
  x := x + 1;
  Held := nil;
  x := x + 10;
  PrintLn('param ' + IntToStr(x));
end;

procedure AddName(var s: String; const suffix: String);
begin
  s := s + suffix;
end;

var b := TBox.Create;
b.Name := 'first';
b.A := 1;
b.B := 2;
Exchange(b.A, b.B);
PrintLn(IntToStr(b.A) + ' ' + IntToStr(b.B));
b.A := b.A + 5;
AddName(b.Name, '!');
b.Pos.X := 3;
b.Pos.Y := b.Pos.X * 2;
b.Grid[1] := 7;
Inc(b.Grid[1]);
PrintLn(b.Name + ' ' + IntToStr(b.A) + ' ' + IntToStr(b.Pos.Y) + ' ' + IntToStr(b.Grid[1]));
var p := b.Pos;
p.X := 100;
PrintLn(IntToStr(b.Pos.X) + ' ' + IntToStr(p.X));

Held := TBox.Create;
Held.Name := 'held';
Held.A := 20;
Drop(Held.A);
PrintLn('held gone ' + IntToStr(Ord(Assigned(Held))));

// Dropped, not freed: the destructor reads the fields, also of an object
// whose fields were reached as a whole first.
var c := TBox.Create;
c.Name := 'plain';
c.A := 4;
c := nil;
b := nil;

// Alive when the run ends: one alone, two that hold each other.
var lone := TBox.Create;
lone.Name := 'lone';
var x := TBox.Create;
x.Name := 'x';
var y := TBox.Create;
y.Name := 'y';
x.Next := y;
y.Next := x;
Exchange(x.A, y.B);
PrintLn('end');
