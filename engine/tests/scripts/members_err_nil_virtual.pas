var n : TObject;
n.Free;
n.Destroy;
