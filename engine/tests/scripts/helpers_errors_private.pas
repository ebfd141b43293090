type TH = helper for Integer
  private
    const Hidden = 1;
end;
PrintLn(Integer.Hidden);
