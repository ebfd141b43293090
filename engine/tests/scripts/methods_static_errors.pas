type TUtil = static class
  class function Two: Integer; static;
  procedure Bad;
end;
type TExt = class external 'Ext'
  procedure A(i: Integer); overload;
  procedure B; external 'bee';
end;
type TSub = class(TExt)
  procedure A(s: String); overload;
end;
type TPlain = class
  procedure C; external 'see';
end;
