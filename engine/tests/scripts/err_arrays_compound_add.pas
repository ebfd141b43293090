var s: array of String;
s += 1;
var i: array of Integer;
var t: array of String;
var u := i + t;
