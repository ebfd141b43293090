type IA = interface end;
type IB = interface(IA
  function F: Integer;
end;
PrintLn('never');
