var
  a: Integer;
  b: String;
