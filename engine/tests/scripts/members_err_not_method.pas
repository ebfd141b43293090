var o := TObject.Create;
o(1);
