unit Shapes;

interface

uses ShapesBase;

const Name = 'square';
const Corners = Sides;

implementation

initialization
  Created += 1;
  PrintLn('Shapes ready');
finalization
  PrintLn('Shapes done');
end.
