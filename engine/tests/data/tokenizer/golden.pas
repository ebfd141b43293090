program Golden;
{$DEFINE DEBUG}{$ifdef Debug} {$I 'inc.pas'} {$endif}
{ brace comment } (* paren comment *) // line comment
/* slash comment */ {} (**) (*) still a comment *) /**/
(* stars ** inside *) /* star * and slash / inside */ { nested (* *) }
begin Begin BEGIN bEgIn fastcall FASTCALL x _under index read default
&begin &Type Café 名前 a1_2 abcdefghijklmno abcdefghijklmn
0 7 42 123 9223372036854775807 1..5 arr[1..2] 1.5 1.5.3 x.y
1e5 1E+5 2.5e-3 0.000001 6.02E23 1e-400
$FF $ff_ff $FFFFFFFFFFFFFFFF 0xFF 7x1F 0x 0b101 0B1_0 $( $_
'abc' 'it''s' '' 'a'#13#10'b' 'a' 'b' #65 #$41 #$4a#$4A #128512 #0
"double" "with ""quotes""" "two
lines"
#'
    first
      second
    '
#"
  dq
"
+ - * / % ^ @ = <> > >= < <= => << >> | || & && ; , : := ! ?
+= -= *= /= %= ^= @= ( ) [ ] } . .. a:=b a: =b |= +| &&& a-1
'😀' z	tab
end.
