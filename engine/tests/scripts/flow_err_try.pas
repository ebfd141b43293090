raise 5;
var o := TObject.Create;
raise o;
try
except
  on E: Integer do ;
end;
var i: Integer;
for i := 1 to 2 do
  try
  finally
    break;
    exit;
    for i := 1 to 2 do break;
  end;
raise;
