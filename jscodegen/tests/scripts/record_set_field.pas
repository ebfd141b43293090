type TSet = set of (sa, sb, sc);
type TSR = record S: TSet; N: Integer; end;
var sr1, sr2: TSR;
sr1.S := [sb]; sr1.N := 1;
sr2 := sr1;
Include(sr2.S, sc);
PrintLn(sc in sr1.S); PrintLn(sc in sr2.S);
