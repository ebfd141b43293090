// Object comparisons and Assigned on fields: against nil either way round, against
// a call that replaces the field's object, and on nil and destroyed holders.
type
  TBox = class
    Item: TObject;
  end;

var b := TBox.Create;
var c := TBox.Create;

function Replace: TObject;
begin
  b.Item := nil;
  b.Item := TObject.Create;
  Result := b.Item;
end;

b.Item := TObject.Create;
PrintLn(b.Item = Replace);
PrintLn(b.Item <> Replace);
PrintLn(b.Item = nil);
PrintLn(TObject(nil) = b.Item);
PrintLn(c.Item = nil);
PrintLn(c.Item = b.Item);
c.Item := b.Item;
PrintLn(c.Item = b.Item);
PrintLn(Assigned(c.Item));
var e: TBox;
try
  PrintLn(e.Item = nil);
except
  on E: Exception do PrintLn(E.Message);
end;
try
  PrintLn(TObject(nil) = e.Item);
except
  on E: Exception do PrintLn(E.Message);
end;
try
  PrintLn(Assigned(e.Item));
except
  on E: Exception do PrintLn(E.Message);
end;
c.Free;
try
  PrintLn(c.Item <> nil);
except
  on E: Exception do PrintLn(E.Message);
end;
