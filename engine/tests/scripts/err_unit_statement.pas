unit Main;
interface
PrintLn('interface');
implementation
end.
