// A variable declared from @obj.Method takes the method's type.
type TA = class
  Name: String;
  procedure Say(s: String); begin PrintLn(Name + s); end;
  function Twice(i: Integer): Integer; begin Result := 2 * i; end;
end;
var o := TA.Create;
o.Name := 'o:';
var p := @o.Say;
p('z');
var t := @o.Twice;
PrintLn(t(21));
o := TA.Create;
o.Name := 'new:';
p('again');
