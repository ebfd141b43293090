type TFwd = class;
type TFwd = class;
type TFwd = class
  X: Integer;
end;
type TFwd = class
end;
type TPlain = class
  X: Integer;
end;
type TPlain2 = class
end;
type TPlain2 = partial class
end;
type TP = partial class
end;
type TP = partial class sealed
end;
type TQ = partial class(TPlain)
end;
type TQ = partial class(TObject)
end;
type TNotDone = class;
