var v := 1;
type TBad = class
private
  FX: Integer;
  FS: String;
  const K = 1;
  function GetX: Integer;
  function GetXi(i: Integer): Integer;
  function SetAsFunc(v: Integer): Integer;
  procedure SetX(v: Integer);
  procedure SetXS(v: String);
public
  property P1: Integer read GetXi;
  property P2: String read GetX;
  property P3: Integer read FX write SetAsFunc;
  property P4: Integer read FX write SetXS;
  property P5: Integer read FMissing;
  property P6[i: Integer]: Integer read FX;
  property P7: Integer read FX write FS;
  property P8: Integer write SetX;
  property P9: Integer read P8;
  property P10: Integer read FX;
  property P11: Integer read FX write P10;
  property FX: Integer read FX;
  property P12: Integer read FX write K;
  property P13: Integer index v read FX;
  class property C1: Integer read FX;
  class property C2: Integer read GetX;
  property D1[i: Integer]: Integer read GetXi; default;
  property D2[i: Integer]: Integer read GetXi; default;
end;

function TBad.GetX: Integer; begin Result := FX; end;
function TBad.GetXi(i: Integer): Integer; begin Result := i; end;
function TBad.SetAsFunc(v: Integer): Integer; begin Result := v; end;
procedure TBad.SetX(v: Integer); begin FX := v; end;
procedure TBad.SetXS(v: String); begin FS := v; end;
