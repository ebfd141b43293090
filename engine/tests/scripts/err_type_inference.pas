var ok := 1;
var p := nil;
var ok := 2;
var length: Integer;
var t: TMissing;
