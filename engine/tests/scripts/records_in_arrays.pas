// Members of records held in static arrays, read, written and updated in
// place through every kind of base, and Float arithmetic on variables and
// constants around them.
type TColor = (cRed, cGreen, cBlue);
type TPoint = record x, y: Float; end;
type TItem = record
  pos: TPoint;
  n: Integer;
  s: String;
  ok: Boolean;
  w: Float;
end;
type TItems = array [-1..1] of TItem;
type TBag = record
  tag: Integer;
  items: TItems;
end;

var g: TItems;
var byColor: array [TColor] of TPoint;

procedure Show(const title: String; const a: TItems);
var i: Integer;
begin
  Print(title + ':');
  for i := -1 to 1 do
    Print(' ' + FloatToStr(a[i].pos.x) + '/' + FloatToStr(a[i].pos.y) + '/' + IntToStr(a[i].n) + '/' +
      a[i].s + '/' + BoolToStr(a[i].ok) + '/' + FloatToStr(a[i].w));
  PrintLn('');
end;

procedure Globals;
var i: Integer;
begin
  for i := -1 to 1 do begin
    g[i].pos.x := i * 2;
    g[i].pos.y := g[i].pos.x - 0.5;
    g[i].n := i + 10;
    g[i].s := 'g' + IntToStr(i);
    g[i].ok := i > 0;
    g[i].w := 1;
  end;
  for i := -1 to 1 do begin
    g[i].w := g[i].w + g[i].pos.x * 0.25;
    g[i].w := g[i].w * 4;
    g[i].pos.y := g[i].pos.y - g[i].w;
    g[i].w := g[i].w / 2;
    Inc(g[i].n, 5);
    g[i].s := g[i].s + '!';
    g[i].ok := not g[i].ok;
  end;
end;

procedure Locals;
var a: TItems;
    bag: TBag;
    i: Integer;
  procedure Inner;
  begin
    a[i].pos.x := a[i].pos.x + 0.5;
    bag.items[i].w := bag.items[i].w - a[i].pos.x;
  end;
begin
  for i := -1 to 1 do begin
    a[i].pos.x := i;
    a[i].n := i * i;
    a[i].s := 'a';
    bag.items[i].w := 10 * i;
    bag.items[i].n := a[i].n + 1;
  end;
  for i := -1 to 1 do Inner;
  // Members never written read as zero.
  PrintLn(FloatToStr(a[0].w + bag.items[1].pos.y) + ' ' + FloatToStr(a[1].w * 2 - 1));
  Show('local', a);
  Show('member', bag.items);
end;

procedure ByVar(var a: TItems);
var i: Integer;
begin
  for i := -1 to 1 do a[i].pos.x := a[i].pos.x + 1000;
end;

var d: array of TPoint;
var i: Integer;
var x, y: Float;
var u: Float;
var c: TColor;
begin
  Globals;
  Show('global', g);
  Locals;
  ByVar(g);
  Show('var', g);

  for i := 0 to 2 do begin
    c := TColor(i);
    byColor[c].x := Ord(c) + 0.5;
    byColor[c].y := byColor[c].x * byColor[c].x;
  end;
  PrintLn(FloatToStr(byColor[cBlue].y) + ' ' + FloatToStr(byColor[cRed].x));

  d := new TPoint[2];
  for i := 0 to 1 do begin
    d[i].x := i + 0.25;
    d[i].y := d[i].y + d[i].x * 2;
  end;
  PrintLn(FloatToStr(d[1].x) + ' ' + FloatToStr(d[1].y));

  for i := -1 to 1 do g[i].w := i + 1.5;

  // Bound errors: the index checked before anything is stored.
  for i := -2 to 2 do
    try
      g[i].pos.x := g[i].pos.x + g[i - 1].w;
      PrintLn('ok ' + IntToStr(i));
    except
      on E: Exception do PrintLn(E.Message);
    end;
  i := 2;
  try
    PrintLn(g[i].s);
  except
    on E: Exception do PrintLn(E.Message);
  end;
  try
    g[i].n := 1;
  except
    on E: Exception do PrintLn(E.Message);
  end;
  i := -2;
  try
    x := g[i].pos.y;
  except
    on E: Exception do PrintLn(E.Message);
  end;
  Show('after errors', g);

  // Integer members and comparisons read through the same paths.
  i := 1;
  x := g[i].n;
  y := g[i].pos.x * 2 + g[i].n;
  PrintLn(FloatToStr(x) + ' ' + FloatToStr(y) + ' ' + BoolToStr(g[i].w > y) + ' ' + BoolToStr(g[i].w <= 2.5) + ' ' +
    BoolToStr(g[i - 1].pos.y = g[i].pos.y) + ' ' + FloatToStr(-g[i].w) + ' ' + FloatToStr(Sqr(g[i].pos.y)));
  i := -2;

  // Float variables and constants with Integer operands.
  x := 3;
  y := x / 2 + i;
  y := y * 1.5;
  y := y - 0.25;
  x := x / 4;
  PrintLn(FloatToStr(x) + ' ' + FloatToStr(y) + ' ' + FloatToStr(u) + ' ' + BoolToStr(x < y) + ' ' +
    BoolToStr(y <= -1.375) + ' ' + BoolToStr(u = 0));
  u := u + i;
  u := u - x * i;
  PrintLn(FloatToStr(u) + ' ' + FloatToStr(-u) + ' ' + FloatToStr(Sqr(u)) + ' ' + FloatToStr(Abs(y)));
  try
    x := x / (i + 2);
    PrintLn(FloatToStr(x));
    g[0].w := g[0].w / (i + 2);
    PrintLn(FloatToStr(g[0].w));
  except
    on E: Exception do PrintLn(E.Message);
  end;
end.
