PrintLn('Hello, World!');
