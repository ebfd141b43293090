var v := 1;
const A = v;
const B: String = 12;
resourcestring R = 5;
const C 1;
