type TTemp = class
private
  FCelsius: Integer;
public
  property Celsius: Integer read FCelsius write FCelsius;
  property Fahrenheit: Integer read (FCelsius * 9 div 5 + 32) write (FCelsius := (Value - 32) * 5 div 9);
  property Shifted: Integer read (Celsius + 100) write (Celsius);
  property Raw: Integer write (FCelsius);
  property Nothing: Integer read FCelsius write ();
end;

var t := TTemp.Create;
t.Celsius := 100;
PrintLn(t.Fahrenheit);
t.Fahrenheit := 32;
PrintLn(t.Celsius);
t.Shifted := 7;
PrintLn(t.Celsius);
PrintLn(t.Shifted);
t.Raw := 55;
PrintLn(t.Celsius);
t.Nothing := 1;
PrintLn(t.Nothing);
