unit Helper;

interface

function Twice(s: String): String;

implementation

function Twice(s: String): String;
begin
  Result := s + ' ' + s;
end;

end.
