var a: array of Integer := [1, 2];
var s: String;
for s in a do ;
for var x in a do x := 'a';
