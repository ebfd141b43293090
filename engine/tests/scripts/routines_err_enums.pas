type TF = flags (A = 3, B);
type TE = (X = 9223372036854775807, Y);
type TD = (P, Q, P);
type TN = (M = 'a');
var v := 1;
type TC = (K = v);
