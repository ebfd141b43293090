type IA = interface(IA)
  procedure P;
end;
