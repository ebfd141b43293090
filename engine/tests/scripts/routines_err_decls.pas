procedure P1(a, b: Integer = 1; c: Integer);
begin
end;
procedure P2(var a: Integer = 1);
begin
end;
procedure P3(const a: Integer = 1);
begin
end;
procedure P4(lazy var a: Integer);
begin
end;
procedure P5(a: Integer; a: String);
begin
end;
procedure P6; stdcall;
begin
end;
function F1(i: Integer): Integer; overload;
begin
  Result := i;
end;
function F1(s: String): String;
begin
  Result := s;
end;
function F2(i: Integer): Integer; overload;
begin
  Result := i;
end;
function F2(j: Integer): Integer; overload;
begin
  Result := j;
end;
procedure Fw(a: Integer); forward;
procedure Fw(b: Integer);
begin
end;
procedure Fw(b: Integer);
begin
end;
procedure Ext(x: Integer); external 'ext_x';
procedure Ext2; external; forward;
function NoRes;
begin
end;
procedure WithRes: Integer;
begin
end;
