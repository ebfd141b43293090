unit Main;

interface

const Message = 'from the unit';

implementation

initialization
  PrintLn('init: ' + Message);
finalization
  PrintLn('final');
end.

PrintLn('after the end');
