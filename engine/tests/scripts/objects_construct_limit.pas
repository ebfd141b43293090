// A constructor that recurses past the limit: the error names the call that
// went too deep, with every constructor call on the way.
type
  TChain = class
    Next: TChain;
    constructor Create(depth: Integer);
  end;

constructor TChain.Create(depth: Integer);
begin
  if depth > 0 then Next := TChain.Create(depth - 1);
end;

try
  TChain.Create(100000);
except
  on E: Exception do PrintLn(E.ClassName + ': ' + E.Message);
end;
