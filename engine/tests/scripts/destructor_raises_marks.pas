// An object whose destructor raises is destroyed all the same: Free or
// Destroy on it again says so instead of running the destructor twice.
type
  TFoo = class
    destructor Destroy; override;
  end;

destructor TFoo.Destroy;
begin
  PrintLn('destroying');
  raise Exception.Create('boom');
end;

var f, g: TFoo;
begin
  f := TFoo.Create;
  try
    f.Free;
  except
    on E: Exception do PrintLn('caught ' + E.Message);
  end;
  try
    f.Free;
  except
    on E: Exception do PrintLn('again: ' + E.Message);
  end;
  g := TFoo.Create;
  try
    g.Destroy;
  except
    on E: Exception do PrintLn('caught ' + E.Message);
  end;
  try
    g.Destroy;
  except
    on E: Exception do PrintLn('again: ' + E.Message);
  end;
end.
