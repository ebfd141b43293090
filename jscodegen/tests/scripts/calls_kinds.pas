// options: coAllowClosures
// Calls of every kind: overloads, default and open-array arguments, class and
// static methods, virtual constructors through class references, helpers,
// lambdas and anonymous routines that capture locals.
type TIntFunc = function(x: Integer): Integer;
type TProc = procedure;

function Show(i: Integer): String; overload; begin Result := 'int ' + IntToStr(i); end;
function Show(s: String; suffix: String = '!'): String; overload; begin Result := 'str ' + s + suffix; end;

function Sum(const values: array of Integer; start: Integer = 0): Integer;
begin
  Result := start;
  for var v in values do Result := Result + v;
end;

function Apply(f: TIntFunc; x: Integer): Integer; begin Result := f(x); end;

type TBase = class
  Tag: String;
  constructor Make(t: String); virtual; begin Tag := 'base ' + t; end;
  class function Count(n: Integer = 2): Integer; static; begin Result := n * 10; end;
  class function Name: String; virtual; begin Result := ClassName; end;
end;
type TDerived = class(TBase)
  constructor Make(t: String); override; begin inherited Make(t); Tag := Tag + ' derived'; end;
  class function Name: String; override; begin Result := 'D:' + inherited Name; end;
end;
type TBaseClass = class of TBase;

type TIntHelper = helper for Integer
  function Twice: Integer; begin Result := Self * 2; end;
  function Plus(n: Integer = 1): Integer; begin Result := Self + n; end;
end;

PrintLn(Show(3));
PrintLn(Show('a'));
PrintLn(Show('b', '?'));
PrintLn(Sum([1, 2, 3]));
PrintLn(Sum([1, 2, 3], 100));
PrintLn(Sum([]));

var k: TBaseClass := TDerived;
PrintLn(k.Make('x').Tag);
PrintLn(k.Name);
k := TBase;
PrintLn(k.Make('y').Tag);
PrintLn(TBase.Count);
PrintLn(TDerived.Count(4));

PrintLn((5).Twice);
var i := 7;
PrintLn(i.Plus);
PrintLn(i.Plus(10).Twice);

var factor := 3;
PrintLn(Apply(lambda (x: Integer): Integer => x * factor, 5));
PrintLn(Apply(function (x: Integer): Integer begin Result := x + factor; end, 5));
var counter := 0;
var bump: TProc := procedure begin Inc(counter); end;
bump; bump;
PrintLn(counter);
var fs: array of TIntFunc;
for var j := 1 to 3 do fs.Add(lambda (x: Integer): Integer => x + j);
PrintLn(fs[0](10));
