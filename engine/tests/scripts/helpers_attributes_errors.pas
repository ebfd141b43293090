type TMyAttribute = class(TCustomAttribute)
end;
type TPlain = class
end;

[TMy]
var x: Integer;

[TMy]
[TPlain]
type TFoo = class
end;

[TObject.Create]
procedure P;
begin
end;

type
  [TMyAttribute]
  TBar = class
  end;

[TMy]
