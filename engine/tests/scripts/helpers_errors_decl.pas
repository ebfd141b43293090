type TProc = procedure(i: Integer);
type TH1 = helper for TProc
end;
type TH2 = record helper for TObject
end;
type TH3 = class helper for Integer
end;
type TH4 = interface helper for String
end;
type TH5 = helper for Integer
  private
    const Hidden = 1;
  public
    const Shown = 2;
  protected
end;
type TH6 = helper for Integer
  public
    const A = 1;
end;
PrintLn(Integer.Shown);
