type TCounter = class
  Count: Integer;
  class function Kind: String; virtual;
  class function Make: TCounter;
  class procedure Show; static;
  procedure Bump;
  procedure BumpTwice;
  function Get: Integer; begin Result := Count; end;
  procedure Reset; empty;
end;
type TSub = class(TCounter)
  class function Kind: String; override;
end;
class function TCounter.Kind: String; begin Result := 'counter'; end;
class function TCounter.Make: TCounter;
begin
  PrintLn('making ' + Kind + ' of ' + ClassName);
  Result := Self.Create;
end;
class procedure TCounter.Show;
begin
  PrintLn('static');
end;
procedure TCounter.Bump;
  procedure Inner;
  begin
    Count := Count + 10;
  end;
begin
  Inner;
  Inc(Count);
end;
procedure TCounter.BumpTwice;
begin
  Bump;
  Self.Bump;
end;
class function TSub.Kind: String; begin Result := 'sub ' + inherited Kind; end;
var c := TCounter.Make;
c.BumpTwice;
PrintLn(c.Get);
c.Reset;
var s := TSub.Make;
PrintLn(s.ClassName);
PrintLn(s.Kind);
TCounter.Show;
