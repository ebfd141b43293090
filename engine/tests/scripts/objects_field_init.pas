// Fields of every kind start as their type or their default says, in every
// instance: a second instance sees none of what was done to the first.
type
  TColor = (clRed, clGreen, clBlue);
type
  TColors = set of TColor;
type
  TPair = record
    A: Integer;
    B: String;
  end;
type
  TDynPair = record
    N: Integer;
    Items: array of Integer;
  end;

type
  TAll = class
    I: Integer;
    F: Float;
    S: String;
    B: Boolean;
    V: Variant;
    C: TColor;
    Cs: TColors;
    O: TObject;
    P: TPair;
    St: array [1..3] of Integer;
    D: array of String;
    DP: TDynPair;
    Proc: procedure;
    DI: Integer = 42;
    DS: String = 'default';
    DF: Float = 1.5;
    DB: Boolean = True;
    DC: TColor = clBlue;
    procedure Show;
  end;

procedure TAll.Show;
begin
  PrintLn(IntToStr(I) + ' ' + FloatToStr(F) + ' [' + S + '] ' + BoolToStr(B) + ' ' + IntToStr(Ord(C)));
  PrintLn(IntToStr(Ord(clRed in Cs)) + ' ' + IntToStr(Ord(Assigned(O))) + ' ' + IntToStr(P.A) + ' [' + P.B + ']');
  PrintLn(IntToStr(St[1] + St[2] + St[3]) + ' ' + IntToStr(Length(D)) + ' ' + IntToStr(DP.N) + ' ' +
    IntToStr(Length(DP.Items)) + ' ' + IntToStr(Ord(Assigned(Proc))));
  PrintLn(IntToStr(DI) + ' ' + DS + ' ' + FloatToStr(DF) + ' ' + BoolToStr(DB) + ' ' + IntToStr(Ord(DC)));
end;

procedure Hello;
begin
  PrintLn('hello');
end;

var first := TAll.Create;
first.Show;
first.I := 1; first.F := 2.5; first.S := 'changed'; first.B := True; first.V := 'v';
first.C := clGreen; first.Cs := [clRed]; first.O := first; first.P.A := 7; first.P.B := 'pb';
first.St[2] := 9; first.D.Add('x'); first.DP.N := 3; first.DP.Items.Add(5); first.Proc := Hello;
first.DI := 0; first.DS := first.DS + '!'; first.DF := 0; first.DB := False; first.DC := clRed;
first.Show;
var second := TAll.Create;
second.Show;
second.D.Add('y');
second.DP.Items.Add(6);
PrintLn(IntToStr(Length(first.D)) + ' ' + IntToStr(Length(second.D)) + ' ' + first.D[0] + second.D[0]);
PrintLn(IntToStr(first.DP.Items[0]) + ' ' + IntToStr(second.DP.Items[0]));
first.O := nil;

// Inherited fields and defaults, overridden by the subclass's own.
type
  TBase = class
    Count: Integer = 3;
    Label: String = 'base';
  end;
type
  TDerived = class(TBase)
    Extra: Integer = 8;
    Tags: array of Integer;
  end;

var b1 := TDerived.Create;
PrintLn(IntToStr(b1.Count) + ' ' + b1.Label + ' ' + IntToStr(b1.Extra) + ' ' + IntToStr(Length(b1.Tags)));
b1.Count := 0; b1.Label := ''; b1.Tags.Add(1);
var b2 := TDerived.Create;
PrintLn(IntToStr(b2.Count) + ' ' + b2.Label + ' ' + IntToStr(b2.Extra) + ' ' + IntToStr(Length(b2.Tags)));
var b3 := TBase.Create;
PrintLn(IntToStr(b3.Count) + ' ' + b3.Label);

// An exception class with a field default: each raise starts from it.
type
  ECoded = class(Exception)
    Code: Integer = 500;
  end;

for var k := 1 to 2 do
begin
  try
    var e := ECoded.Create('failed ' + IntToStr(k));
    if k = 1 then e.Code := 404;
    raise e;
  except
    on E: ECoded do PrintLn(E.Message + ' ' + IntToStr(E.Code));
  end;
end;
