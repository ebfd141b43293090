procedure P; forward;
procedure P;
forward;
