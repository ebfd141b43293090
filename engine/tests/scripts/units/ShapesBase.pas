unit ShapesBase;

interface

const Sides = 4;
var Created: Integer;

implementation

initialization
  Created := 10;
  PrintLn('ShapesBase ready');
finalization
  PrintLn('ShapesBase done');
end.
