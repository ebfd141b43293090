var f: Float;
var s := 'abc';
for f in s do ;
