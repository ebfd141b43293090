var i := 1;
var x := i as TObject;
var z := TObject(1);
var c: TClass;
var w := c as i;
