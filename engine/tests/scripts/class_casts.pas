var o: TObject;
var e := o as Exception;
var t := TObject(e);
var c: TClass;
var d := c as TObject;
PrintLn('ok');
