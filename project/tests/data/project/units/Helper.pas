unit Helper;

interface

procedure Log(s: String);

implementation

procedure Log(s: String);
begin
  PrintLn(s);
end;

end.
