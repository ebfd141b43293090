// Virtual calls reached through the instances' own methods: overrides two
// levels down and inherited ones, a method abstract above, var parameters, casts,
// nil and freed receivers, and classes of the run-time library's kind.
type TBody = class
  function Legs: Integer; virtual; abstract;
end;
type TAnimal = class(TBody)
  Name: String;
  constructor Create(n: String);
  function Speak(times: Integer): String; virtual;
  function Legs: Integer; override;
  procedure Rename(var old: String; n: String); virtual;
end;
type TDog = class(TAnimal)
  function Speak(times: Integer): String; override;
  function Legs: Integer; override;
end;
type TPuppy = class(TDog)
  function Speak(times: Integer): String; override;
end;
type TOldDog = class(TDog)
end;
type TSnake = class(TAnimal)
end;
type EMine = class(Exception)
  function Detail(n: Integer): String; virtual;
end;
type EMore = class(EMine)
  function Detail(n: Integer): String; override;
end;

constructor TAnimal.Create(n: String); begin Name := n; end;
function TAnimal.Speak(times: Integer): String; begin Result := Name + ' ...' + IntToStr(times); end;
function TAnimal.Legs: Integer; begin Result := 0; end;
procedure TAnimal.Rename(var old: String; n: String); begin old := Name; Name := n; end;
function TDog.Speak(times: Integer): String;
var i: Integer;
begin
  Result := Name + ':';
  for i := 1 to times do Result := Result + ' woof';
end;
function TDog.Legs: Integer; begin Result := 4; end;
function TPuppy.Speak(times: Integer): String; begin Result := 'small ' + inherited Speak(times + 1); end;
function EMine.Detail(n: Integer): String; begin Result := 'mine ' + Message + IntToStr(n); end;
function EMore.Detail(n: Integer): String; begin Result := 'more ' + inherited Detail(n * 2); end;

var all: array of TAnimal;
all.Add(TAnimal.Create('thing'));
all.Add(TDog.Create('rex'));
all.Add(TPuppy.Create('bit'));
all.Add(TOldDog.Create('gray'));
all.Add(TSnake.Create('sss'));
var a: TAnimal;
var round: Integer;
for round := 1 to 2 do
  for a in all do
    PrintLn(a.Speak(round));
var b: TBody;
for b in all do PrintLn(b.ClassName + ' ' + IntToStr(b.Legs));
var was: String;
all[2].Rename(was, 'bitty');
PrintLn(was + ' -> ' + all[2].Name);
var o: TObject := all[3];
PrintLn((o as TAnimal).Speak(1));
PrintLn(TAnimal(o).Speak(2));

var e: EMine := EMore.Create('m');
PrintLn(e.Detail(3));
e := EMine.Create('n');
PrintLn(e.Detail(1));

var gone := all[1];
gone.Free;
try
  PrintLn(gone.Speak(1));
except
  on x: Exception do PrintLn(x.Message);
end;
a := nil;
try
  PrintLn(a.Speak(1));
except
  on x: Exception do PrintLn(x.Message);
end;

// Calls as arguments of calls, each kind inside the other.
PrintLn(all[3].Speak(Length(e.Detail(all[4].Legs + 1))));
PrintLn(e.Detail(all[3].Legs));
