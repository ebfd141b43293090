var i: Integer;
for i := 1 do ;
