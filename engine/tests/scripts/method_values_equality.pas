// Method values are equal when they call the same method on the same object.
type TNotify = procedure(s: String) of object;
type TA = class
  procedure Say(s: String); begin PrintLn(s); end;
  procedure Other(s: String); begin PrintLn(s); end;
end;
var a1 := TA.Create;
var a2 := TA.Create;
var list: array of TNotify;
list.Add(a1.Say);
list.Add(a2.Say);
list.Add(a1.Other);
PrintLn(list.IndexOf(a1.Say));
PrintLn(list.IndexOf(a2.Say));
PrintLn(list.IndexOf(a1.Other));
PrintLn(list.IndexOf(a2.Other));
var n: TNotify := a2.Say;
PrintLn(list.IndexOf(n));
list.Remove(n);
PrintLn(list.Length);
for var i := 0 to list.High do list[i]('call ' + IntToStr(i));
