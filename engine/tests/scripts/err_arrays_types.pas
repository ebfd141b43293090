var v := 3;
type A = array [5..1] of Integer;
type B = array [0..v] of Integer;
type C = array [1..'x'] of Integer;
type D = array [0..2 of Integer;
