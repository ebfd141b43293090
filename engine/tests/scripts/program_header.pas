program Header;

const Greeting = 'Hello';

begin
  PrintLn(Greeting + ', header');
end.

PrintLn('never read');
