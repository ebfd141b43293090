var i := 3;
var q := @i;
var r := @3;
