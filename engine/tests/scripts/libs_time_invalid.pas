var bad := NaN;
var inf := Infinity;
PrintLn(DateToISO8601(EncodeDate(2014, 3, 5)));
try
  PrintLn(DateTimeToStr(bad));
except
  on E: Exception do PrintLn(E.Message);
end;
try
  PrintLn(WeekNumber(inf));
except
  on E: Exception do PrintLn(E.Message);
end;
var day := 29;
PrintLn(EncodeDate(2015, 2, day));
