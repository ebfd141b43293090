type TList = class
private
  FItems: array of String;
  FFlags: array [0..3] of Boolean;
  function GetItem(i: Integer): String;
  procedure SetItem(i: Integer; const v: String);
  function GetCount: Integer;
  function GetFlag(index: Integer): Boolean;
  procedure SetFlag(index: Integer; value: Boolean);
public
  property Items[i: Integer]: String read GetItem write SetItem; default;
  property Count: Integer read GetCount;
  property A: Boolean index 0 read GetFlag write SetFlag;
  property B: Boolean index 1 read GetFlag write SetFlag;
end;

function TList.GetItem(i: Integer): String;
begin
  Result := FItems[i];
end;

procedure TList.SetItem(i: Integer; const v: String);
begin
  if i >= FItems.Length then FItems.SetLength(i + 1);
  FItems[i] := v;
end;

function TList.GetCount: Integer;
begin
  Result := FItems.Length;
end;

function TList.GetFlag(index: Integer): Boolean;
begin
  Result := FFlags[index];
end;

procedure TList.SetFlag(index: Integer; value: Boolean);
begin
  FFlags[index] := value;
end;

var l := TList.Create;
l.Items[0] := 'zero';
l[2] := 'two';
PrintLn(l.Count);
PrintLn(l[0] + '/' + l.Items[1] + '/' + l[2]);
l.B := True;
PrintLn(l.A);
PrintLn(l.B);
