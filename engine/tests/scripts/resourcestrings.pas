resourcestring Title = 'Resource';
resourcestring Body = 'strings ' + 'join';
PrintLn(Title);
PrintLn(Body);
