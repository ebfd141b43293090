function Old(x: Integer): Integer; deprecated 'use New';
begin
  Result := x;
end;
function Older: Integer; inline; deprecated;
begin
  Result := 2;
end;
procedure Ext; external 'host_ext';
function Sq(x: Integer): Integer; inline;
begin
  Result := x * x;
end;
procedure Conv; cdecl;
begin
end;
PrintLn(Old(1));
PrintLn(Older);
PrintLn(Sq(3));
Ext;
