// Calls of methods on objects as the interpreter runs them: static and
// virtual, results read as each type, nil and destroyed receivers,
// exceptions through calls, host method bodies reached from script methods,
// array fields read in place and field stores whose old value goes last.
#include <gtest/gtest.h>

#include <string>

#include "zodClassesLibModule.h"
#include "zodScriptTestUtils.h"

using namespace zod;
using zod::scripttest::TScript;

namespace {

// Returns the compile messages followed by the script's output, so a test that expects plain
// output also fails on an unexpected hint or warning. A script with errors is not run, and its
// messages are then the whole result.
std::string RunScript(const char* text) {
    TScript s;
    // Declared after s and therefore destroyed before it, while the host it was attached to still
    // exists.
    TzodClassesLib classes;
    // Must precede Compile, or the "uses Classes" clause of a script would find no such unit.
    classes.SetScript(&s.host);
    s.Compile(text);
    std::string out = s.Messages();
    if (!s.prog->Msgs().HasErrors()) out += s.Run();
    // PrintLn ends its lines with CR LF; dropping the CR lets the expected texts use \n alone.
    std::erase(out, '\r');
    return out;
}

} // namespace

TEST(ObjectCalls, StaticAndVirtualCalls) {
    EXPECT_EQ(RunScript(R"(
type TShape = class
  Name: String;
  Sides: Integer;
  Items: array of TShape;
  Scale: Float;
  Visible: Boolean;
  Next: TShape;
  constructor Create(n: String; s: Integer);
  function Area: Float; virtual;
  function Describe: String; virtual;
  function IsBig: Boolean; virtual;
  function Count: Integer; virtual;
  function Link: TShape; virtual;
  function Plain: Integer;
  function Depth(n: Integer): Integer;
  procedure Fail; virtual;
  function ItemName(i: Integer): String;
  function ItemSides(i: Integer): Integer;
end;

type TSquare = class(TShape)
  function Area: Float; override;
  function Describe: String; override;
  function IsBig: Boolean; override;
  function Count: Integer; override;
  procedure Fail; override;
end;

type TDropper = class
  Owner: TShape;
  destructor Destroy; override;
end;

var keeper: TShape;

constructor TShape.Create(n: String; s: Integer);
begin
  Name := n;
  Sides := s;
  Scale := 1.5;
  Visible := s > 3;
end;

function TShape.Area: Float; begin Result := Sides * Scale; end;
function TShape.Describe: String; begin Result := Name + '/' + IntToStr(Sides); end;
function TShape.IsBig: Boolean; begin Result := Sides > 4; end;
function TShape.Count: Integer; begin Result := Sides; end;
function TShape.Link: TShape; begin Result := Next; end;
function TShape.Plain: Integer; begin Result := 42; end;
function TShape.Depth(n: Integer): Integer;
begin
  if n = 0 then Result := Sides else Result := 1 + Depth(n - 1);
end;
procedure TShape.Fail; begin raise Exception.Create('shape ' + Name); end;
function TShape.ItemName(i: Integer): String; begin Result := Items[i].Name; end;
function TShape.ItemSides(i: Integer): Integer; begin Result := Items[i].Sides; end;

function TSquare.Area: Float; begin Result := Sides * Sides * Scale; end;
function TSquare.Describe: String; begin Result := 'square ' + inherited Describe; end;
function TSquare.IsBig: Boolean; begin Result := not inherited IsBig; end;
function TSquare.Count: Integer; begin Result := inherited Count * 10; end;
procedure TSquare.Fail;
begin
  try
    inherited Fail;
  except
    on E: Exception do raise Exception.Create('square ' + E.Message);
  end;
end;

destructor TDropper.Destroy;
begin
  PrintLn('dropper goes, owner ' + Owner.Name);
  keeper.Next := nil;
  inherited Destroy;
end;

var a: TShape := TShape.Create('tri', 3);
var b: TShape := TSquare.Create('sq', 4);
var s: TShape;
var list: array of TShape;
list.Add(a, b);
for s in list do
  PrintLn(s.Describe + ' ' + FloatToStr(s.Area) + ' ' + BoolToStr(s.IsBig) + ' ' + IntToStr(s.Count) + ' ' + IntToStr(s.Plain + s.Count));
PrintLn(a.Depth(5) + b.Depth(3));
a.Next := b;
PrintLn(a.Link.Describe);
PrintLn(a.Link.Link = nil);

// A static method runs on nil; a virtual one does not.
s := nil;
PrintLn(s.Plain);
try
  PrintLn(s.Count);
except
  on E: Exception do PrintLn('nil: ' + E.Message);
end;
try
  PrintLn(s.Describe);
except
  on E: Exception do PrintLn('nil: ' + E.Message);
end;

// Exceptions through calls leave the frames as they were.
for s in list do
  try
    s.Fail;
  except
    on E: Exception do PrintLn(E.Message + ' ' + s.Describe);
  end;

// Array fields read in place, with their errors.
a.Items := [b, a];
PrintLn(a.ItemName(0) + ' ' + a.ItemName(1) + ' ' + IntToStr(a.ItemSides(0)));
try
  PrintLn(a.ItemName(2));
except
  on E: Exception do PrintLn('index: ' + E.Message);
end;
try
  PrintLn(b.ItemName(0));
except
  on E: Exception do PrintLn('empty: ' + E.Message);
end;

// Field stores of each type through fields of fields.
a.Next.Sides := 7;
a.Next.Scale := 0.5;
a.Next.Visible := False;
a.Next.Name := 'sq2';
PrintLn(b.Describe + ' ' + FloatToStr(b.Area) + ' ' + BoolToStr(b.Visible));

// The replaced reference's destructor drops the object stored into.
keeper := TShape.Create('keeper', 1);
keeper.Next := TShape.Create('mid', 2);
var d := TDropper.Create;
d.Owner := keeper;
keeper.Next.Items := [];
var m := keeper.Next;
m := nil;
var hold := TShape.Create('hold', 0);
hold.Next := keeper;
hold.Next.Next.Next := TShape.Create('leaf', 9);
PrintLn(keeper.Next.Next.Name);
d := nil;
PrintLn(keeper.Next <> nil);

// Destroyed receivers raise on virtual and static calls that read fields.
a.Items := [];
b.Free;
try
  PrintLn(b.Describe);
except
  on E: Exception do PrintLn('freed: ' + E.Message);
end;
try
  PrintLn(a.Next.Sides);
except
  on E: Exception do PrintLn('freed: ' + E.Message);
end;
try
  PrintLn(b.Plain);
except
  on E: Exception do PrintLn('freed: ' + E.Message);
end;
)"),
              "tri/3 4.5 False 3 45\n"
              "square sq/4 24 True 40 82\n"
              "15\n"
              "square sq/4\n"
              "True\n"
              "42\n"
              "nil: Object not instantiated [line: 95, column: 13]\n"
              "nil: Object not instantiated [line: 100, column: 13]\n"
              "shape tri tri/3\n"
              "square shape sq square sq/4\n"
              "sq tri 4\n"
              "index: Upper bound exceeded! Index 2 in TShape.ItemName [line: 56, column: 69]\n"
              "empty: Upper bound exceeded! Index 0 in TShape.ItemName [line: 56, column: 69]\n"
              "square sq2/7 24.5 False\n"
              "leaf\n"
              "dropper goes, owner keeper\n"
              "False\n"
              "freed: Object already destroyed [line: 153, column: 13]\n"
              "freed: Object already destroyed [line: 158, column: 18]\n"
              "freed: Object already destroyed [line: 163, column: 13]\n");
}

// A host method body finds its object in the execution's Self slot: called
// with Self as receiver from script methods of a script subclass, from nested
// script calls, and after a call that raised.
TEST(ObjectCalls, HostBodiesFromScriptMethods) {
    // Wrapped switches between two builders: other collects <x> while Twice(Tag) appends tt to b,
    // giving <x>ababtt. A Self slot left on the wrong object would mix the two texts. Nested
    // evaluates its recursive call before its own Append, so the digits arrive in ascending order:
    // "1", then "1" + "12", then "112" + "123" = 112123. Fail appends its mark before raising, and
    // the later Append('?') must still reach b, which gives 123!?.
    EXPECT_EQ(RunScript(R"(
uses Classes;
type TBuilder = class(TStringBuilder)
  Tag: String;
  procedure Twice(s: String);
  function Wrapped(s: String): String;
  function Nested(n: Integer): String;
  procedure Fail;
end;
type TUser = class
  B: TBuilder;
  function Use(s: String): Integer;
end;
procedure TBuilder.Twice(s: String);
begin
  Append(s).Append(s);
end;
function TBuilder.Wrapped(s: String): String;
var other: TStringBuilder;
begin
  other := TStringBuilder.Create;
  other.Append('<').Append(s);
  Twice(Tag);
  other.Append('>');
  Result := other.ToString + ToString;
end;
function TBuilder.Nested(n: Integer): String;
begin
  if n > 0 then Result := Nested(n - 1) + Append(IntToStr(n)).ToString
  else Result := '';
end;
procedure TBuilder.Fail;
begin
  Append('!');
  raise Exception.Create('failed at ' + ToString);
end;
function TUser.Use(s: String): Integer;
begin
  B.Twice(s);
  Result := B.Length;
end;
var b := TBuilder.Create;
b.Tag := 't';
b.Twice('ab');
PrintLn(b.ToString);
PrintLn(b.Wrapped('x'));
b.Clear;
PrintLn(b.Nested(3));
try
  b.Fail;
except
  on E: Exception do PrintLn(E.Message);
end;
PrintLn(b.Append('?').ToString);
var u := TUser.Create;
u.B := TBuilder.Create;
PrintLn(u.Use('q'));
PrintLn(u.B.Append('z').ToString);
)"),
              "abab\n<x>ababtt\n112123\nfailed at 123!\n123!?\n4\nqqz\n");
}
