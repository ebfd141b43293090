var i: Integer;
var f: Float;
for i := 1 to 'x' do ;
for i := 1 to 3 step 'a' do ;
for i := 1 to 3 step -1 do ;
for i := 1 to 2 do
  for i := 1 to 2 do ;
for f := 1 to 2 do ;
