var a: array of String;
PrintLn(a.Peek);
