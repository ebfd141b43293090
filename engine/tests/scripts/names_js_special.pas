// Names that JavaScript objects or the run-time library give a meaning of
// their own read back what the script stored.
type TRec = record
  __proto__: Integer;
  hasOwnProperty: Integer;
  toString: Integer;
  valueOf: Integer;
  prototype: String;
end;
type TObj = class
  __proto__: Integer;
  toJSON: Integer;
  isPrototypeOf: String;
  function toLocaleString: String;
end;
function TObj.toLocaleString: String;
begin
  Result := 'mine ' + isPrototypeOf;
end;
// Named like a function of the run-time library.
function IntToHex2(v, d: Integer): String;
begin
  Result := 'user ' + IntToStr(v);
end;
var r: TRec;
r.__proto__ := 5;
r.hasOwnProperty := 3;
r.toString := 4;
r.valueOf := 6;
r.prototype := 'p';
var r2 := r;
PrintLn(r2.__proto__);
PrintLn(r2.hasOwnProperty + r2.toString + r2.valueOf);
PrintLn(r2.prototype);
var o := TObj.Create;
o.__proto__ := 7;
o.toJSON := 8;
o.isPrototypeOf := 'q';
PrintLn(o.__proto__ + o.toJSON);
PrintLn(o.toLocaleString);
PrintLn(o.ClassName);
var __proto__ := 3;
PrintLn(__proto__);
var v := 255;
PrintLn(v.ToHexString(2));
PrintLn(IntToHex(v, 4));
PrintLn(IntToHex2(1, 2));
