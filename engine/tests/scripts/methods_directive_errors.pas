type TBase = class
  procedure Plain; empty;
  procedure Virt; virtual; empty;
  function F: Integer; virtual; begin Result := 1; end;
  procedure P(a: Integer); virtual; empty;
  procedure Fin; virtual; empty;
  class procedure CM; virtual; empty;
  procedure Ab; virtual; abstract;
  constructor Make; default; empty;
  constructor Make2; default; empty;
private
  procedure Priv; virtual; empty;
end;
type TChild = class(TBase)
  procedure Plain; override;
  procedure Missing; override;
  procedure F; override;
  procedure CM; override;
  procedure P(b: Integer); override;
  procedure Fin; override; final;
  procedure Plain2; final;
  procedure NotVirt; abstract;
  procedure Virt;
  procedure Virt2; reintroduce;
  function Make: Integer; default;
  procedure Stat; static;
  class procedure VS; virtual; static;
  procedure Ext; external;
  procedure Ab; override; begin end;
end;
type TGrand = class(TChild)
  procedure Fin; override;
  procedure Twice;
  procedure Twice;
  procedure Ov(a: Integer);
  procedure Ov(a: String);
  procedure Virt; reintroduce;
end;
