type TPoint = record
  X, Y: Integer;
end;
type TInfo = record
  Name: String;
  Weight: Float;
  P: TPoint;
  Tags: array[0..1] of String;
end;

const Origin: TPoint = (X: 0; Y: 0);
const One: TPoint = (X: 1; Y: 1);
const Partial: TPoint = (Y: 5);
const Empty: TPoint = ();
const Info: TInfo = (Name: 'box'; Weight: 3; P: One; Tags: ['a', 'b']);

PrintLn(IntToStr(Partial.X) + ',' + IntToStr(Partial.Y));
PrintLn(Empty.X);
PrintLn(Info.Name);
PrintLn(Info.Weight);
PrintLn(Info.P.Y);
PrintLn(Info.Tags[1]);
var p: TPoint = (X: 3; Y: 4);
PrintLn(p.X + p.Y);
p := One;
PrintLn(p.X);
const K = Info.P.X + 10;
PrintLn(K);
