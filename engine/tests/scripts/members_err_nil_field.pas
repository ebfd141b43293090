var n : Exception;
PrintLn(n.Message);
