type
  JDate = class external 'Date'
    constructor Create(ms: Float);
    function getUTCFullYear: Integer;
    function getUTCMonth: Integer;
    function toISOString: String;
  end;

type
  TCounter = class
    x: Integer;
    constructor Create(start: Integer);
    procedure Show;
  end;

constructor TCounter.Create(start: Integer);
begin
  x := start;
end;

procedure TCounter.Show;
begin
  asm console.log(@x); end;
end;

var d := JDate.Create(86400000 * 365);
PrintLn(d.getUTCFullYear);
PrintLn(d.getUTCMonth);
PrintLn(d.toISOString);
var iso: String;
asm @iso = (new Date(0)).toISOString().substr(0, 4) + {a: "{not a comment}"}.a; end;
PrintLn(iso);
var c := TCounter.Create(42);
c.Show;
var o := new JObject;
var v: Variant := o;
v.name := 'plain';
asm @v["list"] = [1, 2, 3]; end;
PrintLn(v.name);
PrintLn(v.list.length);
PrintLn(v.list[1]);
v.list[1] := 20;
PrintLn(v.list.join('-'));
for var key in v do PrintLn(key);
PrintLn(v.name.toUpperCase());
