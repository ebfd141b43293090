type TColor = (Red, Green, Blue);
type TE = (A = 5, B, C = 1, D);
type TF = flags (F1, F2, F3);
type TS = enum (S1, S2 = 10, S3);

var col: TColor := Green;
PrintLn(col);
PrintLn(Blue);
PrintLn(B);
PrintLn(D);
PrintLn(TF.F3);
PrintLn(TS.S3);
PrintLn(TColor.Blue);
