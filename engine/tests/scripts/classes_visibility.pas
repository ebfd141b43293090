type TVis = class
  published
    A: Integer;
  private
    B: Integer;
  private
    C: Integer;
  protected
    D: Integer;
  public
    E: Integer;
  public
    F: Integer;
  published
    G: Integer;
end;
type TVis2 = class
  private
    X: Integer;
end;
var v := TVis.Create;
v.E := 5;
PrintLn(v.E);
