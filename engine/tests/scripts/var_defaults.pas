var i: Integer;
var f: Float;
var s: String;
var b: Boolean;
var v: Variant;
PrintLn(i);
PrintLn(f);
PrintLn('[' + s + ']');
PrintLn(b);
var x := 1;
begin
  var y := x + 10;
  PrintLn(y);
  begin
    var z := y * 2;
    PrintLn(z);
  end;
end;
var w: Integer := x + 1;
PrintLn(w);
