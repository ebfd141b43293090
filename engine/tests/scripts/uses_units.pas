uses Shapes;

PrintLn(Name + ' has ' + 'corners');
PrintLn(Corners);
PrintLn(Created);
PrintLn(Shapes.Name);
