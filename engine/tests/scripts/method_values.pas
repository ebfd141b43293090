type TNotify = procedure(s: String) of object;
type TGetter = function: Integer of object;

type TBase = class
  Tag: Integer;
  procedure Say(s: String); virtual;
  function Get: Integer;
  class function Kind: Integer;
end;

type TDerived = class(TBase)
  procedure Say(s: String); override;
end;

type TButton = class
  OnClick: TNotify;
  procedure Click;
end;

type TForm = class
  Btn: TButton;
  Name: String;
  constructor Create(n: String);
  procedure Handler(s: String);
end;

procedure TBase.Say(s: String);
begin
  PrintLn('base ' + s + ' ' + IntToStr(Tag));
end;

function TBase.Get: Integer;
begin
  Result := Tag;
end;

class function TBase.Kind: Integer;
begin
  Result := 99;
end;

procedure TDerived.Say(s: String);
begin
  PrintLn('derived ' + s + ' ' + IntToStr(Tag));
end;

procedure TButton.Click;
begin
  if Assigned(OnClick) then
    OnClick('click')
  else
    PrintLn('no handler');
end;

constructor TForm.Create(n: String);
begin
  Name := n;
  Btn := TButton.Create;
  Btn.OnClick := Handler;
end;

procedure TForm.Handler(s: String);
begin
  PrintLn(Name + ' got ' + s);
end;

procedure Twice(n: TNotify);
begin
  n('one');
  n('two');
end;

// Bound to the object when made: later changes of the variable do not matter.
var b: TBase := TDerived.Create;
b.Tag := 1;
var n: TNotify := b.Say;
b := TBase.Create;
b.Tag := 2;
n('x');

var m: TNotify := @b.Say;
m('y');
Twice(b.Say);

var g: TGetter := b.Get;
b.Tag := 3;
PrintLn(g());

var k: TGetter := TBase.Kind;
PrintLn(k());

var f := TForm.Create('F');
f.Btn.Click;
f.Btn.OnClick := nil;
f.Btn.Click;
