type TNotify = procedure(s: String) of object;
type IGreeter = interface
  procedure Greet(s: String);
end;
type TGreeter = class(TObject, IGreeter)
  Name: String;
  procedure Greet(s: String);
end;
procedure TGreeter.Greet(s: String);
begin
  PrintLn(Name + ' greets ' + s);
end;

var g := TGreeter.Create;
g.Name := 'G';
var i: IGreeter := g;
var n: TNotify := i.Greet;
// The value keeps the interface it was made from.
i := nil;
n('you');

var none: IGreeter;
try
  n := none.Greet;
except
  on E: Exception do PrintLn(E.Message);
end;
var o: TGreeter;
n := o.Greet;
