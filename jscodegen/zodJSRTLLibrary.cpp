// The JavaScript versions of the engine's intrinsic functions that the
// first table of zodJSRTL.cpp does not hold: numbers and their text forms,
// Format, dates and times, variants, global variables and queues, random
// numbers; and the resources they load. Each follows the interpreter's
// function of the same name, errors and limits included.
#include <array>

#include "zodJSRTL.h"

namespace zod {

namespace {

// A row's third field holds either a list of rows or one resource, so a resource that itself calls
// snippets gets two rows without code: $DT loads the date resource, $DTNeeds pulls in Now and
// $Err, which that resource calls. A row using a $dt function lists both. Other rows without code
// lead from an overload's name to the row that defines it: FloatToStr$_Float_ leads to FloatToStr,
// whose text holds both overloads. Output parameters arrive as objects whose v field is assigned,
// as in DecodeDate. String positions count from 1: Copy("abcd",2,2) becomes substr(1,2), "bc".
const TJSRTLDependency cLibrary[] = {
    // Errors of intrinsic functions name the call: the location is their
    // last argument (see JSRTLTakesLocation).
    {u"$ConvErr", uR"js(function $ConvErr(m,z) { return $Err("EConvertError",m+(z||"")) })js", u"$Err"},

    // Numbers.
    {u"ArcCos", u"var ArcCos = Math.acos", u""},
    {u"ArcSin", u"var ArcSin = Math.asin", u""},
    {u"ArcTan2", u"var ArcTan2 = Math.atan2", u""},
    {u"ArcCosh", u"var ArcCosh = Math.acosh", u""},
    {u"ArcSinh", u"var ArcSinh = Math.asinh", u""},
    {u"ArcTanh", u"var ArcTanh = Math.atanh", u""},
    {u"Cosh", u"var Cosh = Math.cosh", u""},
    {u"Sinh", u"var Sinh = Math.sinh", u""},
    {u"Tanh", u"var Tanh = Math.tanh", u""},
    {u"Cotan", uR"js(function Cotan(v) { return 1/Math.tan(v) })js", u""},
    {u"Hypot", u"var Hypot = Math.hypot", u""},
    {u"Log2", u"var Log2 = Math.log2", u""},
    {u"Log10", u"var Log10 = Math.log10", u""},
    {u"LogN", uR"js(function LogN(n,x) { return Math.log(x)/Math.log(n) })js", u""},
    {u"DegToRad", uR"js(function DegToRad(v) { return v*0.017453292519943295 })js", u""},
    {u"RadToDeg", uR"js(function RadToDeg(v) { return v*57.29577951308232 })js", u""},
    {u"IsNaN", uR"js(function IsNaN(v) { return isNaN(v) })js", u""},
    {u"IsFinite", uR"js(function IsFinite(v) { return isFinite(v) })js", u""},
    {u"IsInfinite", uR"js(function IsInfinite(v) { return (v===Infinity)||(v===-Infinity) })js", u""},
    {u"NaN", uR"js(function $NaN() { return NaN })js", u""},
    {u"Infinity", uR"js(function $Infinity() { return Infinity })js", u""},
    {u"Clamp", uR"js(function Clamp(v,l,h) { if (!(v>=l)) return l; return (v>h)?h:v })js", u""},
    {u"ClampInt", uR"js(function ClampInt(v,l,h) { return (v<l)?l:(v>h)?h:v })js", u""},
    {u"MaxInt$_", uR"js(function MaxInt$_() { return 2147483647 })js", u""},
    {u"MaxInt$_Integer_Integer_", u"var MaxInt$_Integer_Integer_ = Math.max", u""},
    // Halves go to the even neighbour, as in the interpreter.
    {u"Round",
     uR"js(function Round(v,z) { var r=Math.trunc(v), f=v-r; if ((Math.abs(f)>0.5)||((Math.abs(f)==0.5)&&(r%2!=0))) r+=(f>0)?1:-1; if (!isFinite(r)) throw $Err("EMathError","Invalid floating point operation"+(z||"")); return r })js",
     u"$Err"},

    // Text forms of numbers.
    {u"$FloatToStrF",
     uR"js(function $FloatDigits(a,sig,dec) {
	var e=parseInt(a.toExponential().split("e")[1]), keep=Math.min(sig,e+1+dec,40);
	if (keep<0) return {d:"",e:0};
	if (keep==0) return (a.toExponential(20).charAt(0)>="5")?{d:"1",e:e+1}:{d:"",e:0};
	var m=/^(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(a.toExponential(keep-1)), d=(m[1]+(m[2]||"")).replace(/0+$/,"");
	return (d=="")?{d:"",e:0}:{d:d,e:parseInt(m[3])};
}
function $FloatGeneral(d,p,x) {
	if (d.d=="") return "0";
	var n=d.e+1, s=d.d;
	if (n>p||n< -3) { var t=Math.abs(d.e).toString(); while (t.length<x) t="0"+t; return s.charAt(0)+((s.length>1)?"."+s.substr(1):"")+"E"+((d.e<0)?"-":"")+t }
	if (n<=0) return "0."+"0".repeat(-n)+s;
	if (s.length<=n) return s+"0".repeat(n-s.length);
	return s.substr(0,n)+"."+s.substr(n);
}
function $FloatFixed(d,g,th) {
	var n=(d.d=="")?0:d.e+1, r="", i;
	function digit(k) { return ((k>=0)&&(k<d.d.length))?d.d.charAt(k):"0" }
	if (n<=0) r="0"; else for (i=0;i<n;i++) { r+=digit(i); if (th&&(n-1-i>0)&&((n-1-i)%3==0)) r+="," }
	if (g>0) { r+="."; for (i=0;i<g;i++) r+=digit(n+i) }
	return r;
}
function $FloatToStrF(v,f,p,g) {
	if (isNaN(v)) return "NAN";
	if (!isFinite(v)) return (v>0)?"INF":"-INF";
	p=Math.min(Math.max(p,1),18);
	var neg=v<0, a=Math.abs(v), d, i;
	if ((f=="g")||(f=="e")) {
		g=Math.min(Math.max(g,0),4);
		d=(a!=0)?$FloatDigits(a,p,100000):{d:"",e:0};
		if (f=="g") return (neg?"-":"")+$FloatGeneral(d,p,g);
		var r=d.d.charAt(0)||"0", e=d.d?d.e:0, t=Math.abs(e).toString();
		if (p>1) { r+="."; for (i=1;i<p;i++) r+=d.d.charAt(i)||"0" }
		while (t.length<g) t="0"+t;
		return (neg?"-":"")+r+"E"+((e<0)?"-":"+")+t;
	}
	g=Math.min(Math.max(g,0),18);
	d=(a!=0)?$FloatDigits(a,p,g):{d:"",e:0};
	if (d.d&&(d.e+1>p)) return $FloatToStrF(v,"g",p,0);
	var n=$FloatFixed(d,g,f!="f");
	if (f=="m") return neg?"($"+n+")":"$"+n;
	return (neg?"-":"")+n;
})js",
     u""},
    {u"FloatToStr",
     uR"js(function FloatToStr$_Float_(v) { return $FloatToStrF(v,"g",15,0) }
function FloatToStr$_Float_Integer_(v,p) {
	if (p==99) return $FloatToStrF(v,"g",15,0);
	if (p>=0) return $FloatToStrF(v,"f",18,p);
	var f=Math.pow(10,-Math.max(p,-400)), q=v/f, r=Math.round(q);
	if (Math.abs(q%1)==0.5) r=2*Math.round(q/2);
	r*=f;
	if (isNaN(r)&&isFinite(v)) r=0;
	if (!isFinite(v)) r=v;
	return $FloatToStrF(r,"f",18,0);
})js",
     u"$FloatToStrF"},
    {u"FloatToStr$_Float_", u"", u"FloatToStr"},
    {u"FloatToStr$_Float_Integer_", u"", u"FloatToStr"},
    // The integer syntax of the interpreter: blanks, a sign, then decimal
    // digits or "$", "0x" or "x" and hexadecimal ones; null when not one.
    {u"$ParseInt",
     uR"js(function $ParseInt(s) {
	var l=s.length, i=0, d=0, c;
	if (l>0&&l<16) {
		// Short plain decimals are exact in a double: no pattern, no BigInt.
		c=s.charCodeAt(0);
		if (c===45||c===43) i=1;
		if (i<l) {
			for (;i<l;i++) { c=s.charCodeAt(i)-48; if (c<0||c>9) break; d=d*10+c }
			if (i===l) return (s.charCodeAt(0)===45)?0-d:d;
		}
	}
	var m=/^[ \t]*([+-]?)(?:(\$|0[xX]|[xX])([0-9A-Fa-f]+)|([0-9]+))$/.exec(s);
	if (!m) return null;
	var n;
	if (m[3]!==undefined) { if (m[3].replace(/^0+/,"").length>16) return null; n=BigInt.asIntN(64,BigInt("0x"+m[3])) }
	else n=BigInt(m[4]);
	if (m[1]=="-") n=-n;
	if ((n>9223372036854775807n)||(n< -9223372036854775808n)) return null;
	return Number(BigInt.asIntN(64,n));
})js",
     u""},
    {u"StrToInt",
     uR"js(function StrToInt(s,z) { var v=$ParseInt(s); if (v===null) throw $ConvErr("'"+s+"' is not a valid integer value",z); return v })js",
     u"$ParseInt,$ConvErr"},
    {u"StrToIntDef", uR"js(function StrToIntDef(s,d) { var v=$ParseInt(s); return (v===null)?d:v })js", u"$ParseInt"},
    {u"VarToIntDef", uR"js(function VarToIntDef(s,d) { var v=$ParseInt($VarText(s)); return (v===null)?d:v })js",
     u"$ParseInt,$VarText"},
    {u"HexToInt",
     uR"js(function HexToInt(s,z) { var v=$ParseInt("$"+s); if (v===null) throw $ConvErr("''"+s+"'' is not a valid hexadecimal value",z); return v })js",
     u"$ParseInt,$ConvErr"},
    {u"$ParseFloat",
     uR"js(function $ParseFloat(s) {
	var t=s.replace(/^[ \t]+|[ \t]+$/g,"");
	if (!/^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/.test(t)) return null;
	var v=parseFloat(t);
	return isFinite(v)?v:null;
})js",
     u""},
    {u"StrToFloat",
     uR"js(function StrToFloat(s,z) { var v=$ParseFloat(s); if (v===null) throw $ConvErr("'"+s+"' is not a valid floating point value",z); return v })js",
     u"$ParseFloat,$ConvErr"},
    {u"StrToFloatDef", uR"js(function StrToFloatDef(s,d) { var v=$ParseFloat(s); return (v===null)?d:v })js",
     u"$ParseFloat"},
    {u"VarToFloatDef", uR"js(function VarToFloatDef(s,d) { var v=$ParseFloat($VarText(s)); return (v===null)?d:v })js",
     u"$ParseFloat,$VarText"},
    {u"$Bits64", uR"js(function $Bits64(v,b) { return ((v<0)?BigInt.asUintN(64,BigInt(v)):BigInt(v)).toString(b) })js", u""},
    {u"IntToHex",
     uR"js(function IntToHex(v,d) { var r=$Bits64(v,16).toUpperCase(); d=Math.min(Math.max(d,1),16); return (r.length<d)?"0".repeat(d-r.length)+r:r })js",
     u"$Bits64"},
    {u"IntToHex2", uR"js(function IntToHex2(v) { return IntToHex(v,2) })js", u"IntToHex"},
    {u"IntToBin",
     uR"js(function IntToBin(v,d) { var r=(v==0)?"":$Bits64(v,2); return (r.length<d)?"0".repeat(d-r.length)+r:r })js",
     u"$Bits64"},
    {u"StrToBool", uR"js(function StrToBool(s) { return /^(true|t|yes|y|1)$/i.test(s) })js", u""},
    {u"StrToHtml",
     uR"js(function StrToHtml(s) { var n=s.indexOf("\0"); if (n>=0) s=s.substr(0,n); return s.replace(/[&<>"']/g,function (c) { return {"&":"&amp;","<":"&lt;",">":"&gt;","\"":"&quot;","'":"&#39;"}[c] }) })js",
     u""},

    // Strings.
    {u"Copy", uR"js(function Copy(s,f,n) { return s.substr(Math.max(f-1,0),Math.max(n,0)) })js", u""},
    {u"MidStr", uR"js(function MidStr(s,f,n) { return s.substr(Math.max(f-1,0),Math.max(n,0)) })js", u""},
    {u"SubStr", uR"js(function SubStr(s,f) { return s.substr(Math.max(f-1,0)) })js", u""},
    {u"SubString",
     uR"js(function SubString(s,f,t) { if (f<1) f=1; return (t<=f)?"":s.substr(f-1,t-f) })js", u""},
    {u"RightStr", uR"js(function RightStr(s,n) { return (n<=0)?"":(n>=s.length)?s:s.substr(s.length-n) })js", u""},
    {u"StrDeleteLeft", uR"js(function StrDeleteLeft(s,n) { return (n<=0)?s:s.substring(n) })js", u""},
    {u"Pos", uR"js(function Pos(a,b) { return (a=="")?0:b.indexOf(a)+1 })js", u""},
    {u"PosEx", uR"js(function PosEx(a,b,o) { return ((a=="")||(o<1)||(o>b.length))?0:b.indexOf(a,o-1)+1 })js", u""},
    {u"CompareStr",
     uR"js(function CompareStr(a,b) { var n=Math.min(a.length,b.length); for (var i=0;i<n;i++) { var d=a.charCodeAt(i)-b.charCodeAt(i); if (d) return d } return a.length-b.length })js",
     u""},
    {u"CompareText",
     uR"js(function CompareText(a,b) { return CompareStr(a.replace(/[a-z]+/g,function (t) { return t.toUpperCase() }),b.replace(/[a-z]+/g,function (t) { return t.toUpperCase() })) })js",
     u"CompareStr"},
    {u"AnsiCompareText",
     uR"js(function AnsiCompareText(a,b) { if (a=="") return (b=="")?0:-1; if (b=="") return 1; return CompareStr(a.toUpperCase(),b.toUpperCase()) })js",
     u"CompareStr"},
    {u"AnsiCompareStr",
     uR"js(function AnsiCompareStr(a,b) { if (a==b) return 0; var r=a.localeCompare(b,"en"); return (r<0)?-1:(r>0)?1:(a<b)?-1:1 })js",
     u""},
    {u"Trim$_String_Integer_Integer_",
     uR"js(function Trim$_String_Integer_Integer_(s,l,r) { l=Math.max(l,0); r=Math.max(r,0); return ((l>=s.length)||(r>=s.length-l))?"":s.substr(l,s.length-l-r) })js",
     u""},
    {u"IsDelimiter",
     uR"js(function IsDelimiter(d,s,i) { return (i>=1)&&(i<=s.length)&&(d.indexOf(s.charAt(i-1))>=0) })js", u""},
    {u"LastDelimiter",
     uR"js(function LastDelimiter(d,s) { for (var i=s.length-1;i>=0;i--) if (d.indexOf(s.charAt(i))>=0) return i+1; return 0 })js",
     u""},
    {u"FindDelimiter",
     uR"js(function FindDelimiter(d,s,f) { for (var i=Math.max(f,1);i<=s.length;i++) if (d.indexOf(s.charAt(i-1))>=0) return i; return 0 })js",
     u""},
    {u"QuotedStr",
     uR"js(function QuotedStr(s,q) { q=(q===undefined||q=="")?"'":q.charAt(0); return q+s.split(q).join(q+q)+q })js", u""},
    {u"StringOfChar",
     uR"js(function StringOfChar(c,n,z) { $StrLimit(n,z); return stringRepeat((c=="")?" ":c.charAt(0),n) })js",
     u"stringRepeat,$StrLimit"},
    {u"StrSplit", uR"js(function StrSplit(s,d) { return s.split(d) })js", u""},
    // A mask of the interpreter's file-name syntax ("*", "?", "[a-z]",
    // "[!a-z]"), letters compared ignoring case, as a regular expression.
    {u"$MaskRegExp",
     uR"js(function $MaskRegExp(m) {
	var c=$MaskRegExp.$||($MaskRegExp.$=new Map()), r=c.get(m);
	if (r) return r;
	var p=Array.from(m), t="^", i, j;
	function u(x) { return "\\u{"+x.codePointAt(0).toString(16)+"}" }
	for (i=0;i<p.length;i++) {
		var ch=p[i];
		if (ch=="*") { if (!t.endsWith("[\\s\\S]*")) t+="[\\s\\S]*"; continue }
		if (ch=="?") { t+="[\\s\\S]"; continue }
		if (ch=="[") {
			j=i+1;
			var neg=(j<p.length)&&(p[j]=="!"), s="", first=true;
			if (neg) j++;
			while ((j<p.length)&&(first||(p[j]!="]"))) {
				var lo=p[j], hi=lo;
				if ((j+2<p.length)&&(p[j+1]=="-")&&(p[j+2]!="]")) { hi=p[j+2]; j+=2 }
				if (lo.codePointAt(0)>hi.codePointAt(0)) { var x=lo; lo=hi; hi=x }
				s+=u(lo)+"-"+u(hi); j++; first=false;
			}
			if (j<p.length) { t+="["+(neg?"^":"")+s+"]"; i=j; continue }
		}
		t+=/[A-Za-z0-9]/.test(ch)?ch:u(ch);
	}
	r=new RegExp(t+"$","iu");
	c.set(m,r);
	return r;
})js",
     u""},
    {u"StrMatches", uR"js(function StrMatches(s,m) { return $MaskRegExp(m).test(s) })js", u"$MaskRegExp"},

    // Format.
    {u"$Format",
     uR"js(function $Format(f,a,z) {
	var r="", i=0, k=0, n=f.length;
	function bad() { throw $ConvErr("Format '"+f+"' invalid or incompatible with argument",z) }
	function next() { if (k>=a.length) throw $ConvErr("No argument for format '"+f+"'",z); return a[k++] }
	function ord(v) { return (typeof v=="number")&&Number.isInteger(v) }
	function num() {
		if (f.charAt(i)=="*") { i++; var v=next(); if (!ord(v)) bad(); return v }
		var m=/^[0-9]+/.exec(f.substr(i));
		if (!m) return null;
		i+=m[0].length;
		return Math.min(parseInt(m[0],10),16777217);
	}
	while (i<n) {
		var c=f.charAt(i++);
		if (c!="%") { r+=c; continue }
		if (i>=n) bad();
		if (f.charAt(i)=="%") { r+="%"; i++; continue }
		var v=num(), left=false;
		if ((v!==null)&&(f.charAt(i)==":")) { i++; if (v<0) bad(); k=(v>a.length)?a.length+1:v; v=null }
		if (v===null) { if (f.charAt(i)=="-") { left=true; i++ } v=num() }
		var w=(v===null)?0:v, p=-1;
		if (w<0) { left=true; w=-w }
		if (f.charAt(i)==".") { i++; p=num(); if ((p===null)||(p<0)) p=(p===null)?0:-1 }
		if ((w>16777216)||(p>16777216)||(i>=n)) bad();
		var t=f.charAt(i++).toLowerCase(), x=next(), s;
		switch (t) {
			case "d": case "u": case "x":
				if (!ord(x)) bad();
				if (t=="x") s=$Bits64(x,16).toUpperCase();
				else if (t=="u") s=$Bits64(x,10);
				else s=Math.abs(x).toString();
				if (s.length<p) s="0".repeat(p-s.length)+s;
				if ((t=="d")&&(x<0)) s="-"+s;
				break;
			case "e": s=$FloatToStrF(x,"e",(p>=0)?p:15,3); if (typeof x!="number") bad(); break;
			case "g": s=$FloatToStrF(x,"g",(p>=0)?p:15,0); if (typeof x!="number") bad(); break;
			case "f": case "n": case "m": if (typeof x!="number") bad(); s=$FloatToStrF(x,t,18,(p>=0)?p:2); break;
			case "p": if ((x===null)||(x===undefined)) x=0; if (!ord(x)) bad(); s=$Bits64(x,16).toUpperCase(); if (s.length<8) s="0".repeat(8-s.length)+s; break;
			case "s": if (typeof x!="string") bad(); s=(p>=0)?x.substr(0,p):x; break;
			default: bad();
		}
		if (s.length<w) s=left?s+" ".repeat(w-s.length):" ".repeat(w-s.length)+s;
		r+=s;
	}
	return r;
})js",
     u"$ConvErr,$Bits64,$FloatToStrF"},
    {u"Format", uR"js(function Format(f,a,z) { return $Format(f,a,z) })js", u"$Format"},
    {u"sprintf", u"", u"$sprintf,$Format"},
    {u"$sprintf", u"", u"!sprintf_js"},
    // Format of an argument that is neither an array literal nor an open
    // array: the interpreter refuses it when the call runs.
    {u"$FormatArgs",
     uR"js(function $FormatArgs(z) { throw $Err("EScriptError","Constant expression or open array expected"+z) })js",
     u"$Err"},

    // Dates and times: days since 1899-12-30, all parts in UTC.
    {u"$DT", u"", u"!formatDateTime_js"},
    // What the resource calls.
    {u"$DTNeeds", u"", u"Now,$Err"},
    {u"Now", uR"js(function Now() { return Date.now()/864e5+25569 })js", u""},
    {u"UTCDateTime", uR"js(function UTCDateTime() { return Date.now()/864e5+25569 })js", u""},
    {u"Date", uR"js(function $Date() { return Math.trunc(Now()) })js", u"Now"},
    {u"Time", uR"js(function Time() { var n=Now(); return n-Math.trunc(n) })js", u"Now"},
    {u"Sleep",
     uR"js(function Sleep(ms) { if (!(ms>0)) return; try { Atomics.wait(new Int32Array(new SharedArrayBuffer(4)),0,0,ms) } catch (e) { var t=Date.now()+ms; while (Date.now()<t); } })js",
     u""},
    {u"EncodeDate", uR"js(function EncodeDate(y,m,d,z) { return $dtEncodeDate(y,m,d,z) })js", u"$DT,$DTNeeds"},
    {u"EncodeTime", uR"js(function EncodeTime(h,n,s,ms,z) { return $dtEncodeTime(h,n,s,ms,z) })js", u"$DT,$DTNeeds"},
    {u"DecodeDate",
     uR"js(function DecodeDate(v,y,m,d) { var t=$dtDecode(v)||{y:0,m:0,d:0}; y.v=t.y; m.v=t.m; d.v=t.d })js", u"$DT,$DTNeeds"},
    {u"DecodeTime",
     uR"js(function DecodeTime(v,h,n,s,ms) { var t=$dtDecode(v)||{h:0,n:0,s:0,z:0}; h.v=t.h; n.v=t.n; s.v=t.s; ms.v=t.z })js",
     u"$DT,$DTNeeds"},
    {u"IsLeapYear", uR"js(function IsLeapYear(y) { return $dtLeap(y) })js", u"$DT,$DTNeeds"},
    {u"FormatDateTime", uR"js(function FormatDateTime(f,v,z) { return $dtFormat(f,v,z) })js", u"$DT,$DTNeeds"},
    {u"DateTimeToStr",
     uR"js(function DateTimeToStr(v,z) { if (!((v>=-693592)&&(v<=2146790052))) throw $dtInvalid(z); return $dtFormat("c",v,z) })js",
     u"$DT,$DTNeeds"},
    {u"DateToStr", uR"js(function DateToStr(v,z) { return $dtFormat("ddddd",v,z) })js", u"$DT,$DTNeeds"},
    {u"TimeToStr", uR"js(function TimeToStr(v,z) { return $dtFormat("tt",v,z) })js", u"$DT,$DTNeeds"},
    {u"DateToISO8601",
     uR"js(function DateToISO8601(v,z) { var t=$dtChecked(v,z); return $dtPad(t.y,4)+"-"+$dtPad(t.m,2)+"-"+$dtPad(t.d,2) })js",
     u"$DT,$DTNeeds"},
    {u"DateTimeToISO8601",
     uR"js(function DateTimeToISO8601(v) { var t=$dtDecode(v)||{y:0,m:0,d:0,h:0,n:0,s:0}; return $dtPad(t.y%10000,4)+"-"+$dtPad(t.m,2)+"-"+$dtPad(t.d,2)+"T"+$dtPad(t.h,2)+":"+$dtPad(t.n,2)+((t.s!=0)?":"+$dtPad(t.s,2):"")+"Z" })js",
     u"$DT,$DTNeeds"},
    {u"ISO8601ToDateTime", uR"js(function ISO8601ToDateTime(s,z) { return $dtFromISO(s,z) })js", u"$DT,$DTNeeds"},
    {u"StrToDate",
     uR"js(function StrToDate(s,z) { var v=$dtScan(s,1); if (v===null) throw $ConvErr("'"+s+"' is not a valid date",z); return v })js",
     u"$DT,$DTNeeds,$ConvErr"},
    {u"StrToDateDef", uR"js(function StrToDateDef(s,d) { var v=$dtScan(s,1); return (v===null)?d:v })js", u"$DT,$DTNeeds"},
    {u"StrToTime",
     uR"js(function StrToTime(s,z) { var v=$dtScan(s,2); if (v===null) throw $ConvErr("'"+s+"' is not a valid time",z); return v })js",
     u"$DT,$DTNeeds,$ConvErr"},
    {u"StrToTimeDef", uR"js(function StrToTimeDef(s,d) { var v=$dtScan(s,2); return (v===null)?d:v })js", u"$DT,$DTNeeds"},
    {u"StrToDateTime",
     uR"js(function StrToDateTime(s,z) { var v=$dtScan(s,3); if (v===null) throw $ConvErr("'"+s+"' is not a valid date and time",z); return v })js",
     u"$DT,$DTNeeds,$ConvErr"},
    {u"StrToDateTimeDef", uR"js(function StrToDateTimeDef(s,d) { var v=$dtScan(s,3); return (v===null)?d:v })js",
     u"$DT,$DTNeeds"},
    {u"DayOfWeek", uR"js(function DayOfWeek(v,z) { return $dtChecked(v,z).dow })js", u"$DT,$DTNeeds"},
    {u"DayOfTheWeek", uR"js(function DayOfTheWeek(v,z) { return $dtIsoDay($dtChecked(v,z).dow) })js", u"$DT,$DTNeeds"},
    {u"IncMonth", uR"js(function IncMonth(v,n,z) { return $dtIncMonth(v,n,z) })js", u"$DT,$DTNeeds"},
    {u"FirstDayOfYear", uR"js(function FirstDayOfYear(v,z) { return $dtDayNumber($dtOrNow(v,z).y,1,1) })js", u"$DT,$DTNeeds"},
    {u"FirstDayOfNextYear",
     uR"js(function FirstDayOfNextYear(v,z) { return $dtDayNumber($dtOrNow(v,z).y+1,1,1) })js", u"$DT,$DTNeeds"},
    {u"FirstDayOfMonth",
     uR"js(function FirstDayOfMonth(v,z) { var t=$dtOrNow(v,z); return $dtDayNumber(t.y,t.m,1) })js", u"$DT,$DTNeeds"},
    {u"FirstDayOfNextMonth",
     uR"js(function FirstDayOfNextMonth(v,z) { var t=$dtOrNow(v,z); return (t.m==12)?$dtDayNumber(t.y+1,1,1):$dtDayNumber(t.y,t.m+1,1) })js",
     u"$DT,$DTNeeds"},
    {u"FirstDayOfWeek",
     uR"js(function FirstDayOfWeek(v,z) { var t=$dtOrNow(v,z); return t.days-$dtIsoDay(t.dow)+1 })js", u"$DT,$DTNeeds"},
    {u"DayOfYear",
     uR"js(function DayOfYear(v,z) { var t=$dtOrNow(v,z); return t.days-$dtDayNumber(t.y,1,1)+1 })js", u"$DT,$DTNeeds"},
    {u"MonthOfYear", uR"js(function MonthOfYear(v,z) { return $dtOrNow(v,z).m })js", u"$DT,$DTNeeds"},
    {u"DayOfMonth", uR"js(function DayOfMonth(v,z) { return $dtOrNow(v,z).d })js", u"$DT,$DTNeeds"},
    {u"YearOf", uR"js(function YearOf(v,z) { return $dtOrNow(v,z).y })js", u"$DT,$DTNeeds"},
    {u"WeekNumber", uR"js(function WeekNumber(v,z) { return $dtWeek($dtOrNow(v,z),z) })js", u"$DT,$DTNeeds"},
    {u"DateToWeekNumber", u"", u"WeekNumber"},
    {u"YearOfWeek",
     uR"js(function YearOfWeek(v,z) { var t=$dtOrNow(v,z), w=$dtWeek(t,z); if ((t.m==1)&&(t.d<4)&&(w!=1)) return t.y-1; if ((t.m==12)&&(t.d>28)&&(w==1)) return t.y+1; return t.y })js",
     u"$DT,$DTNeeds"},
    {u"DateToYearOfWeek", u"", u"YearOfWeek"},

    // Variants: undefined is Unassigned, null is Null.
    {u"$VarText",
     uR"js(function $VarText(v) { switch (typeof v) { case "undefined": return ""; case "string": return v; case "boolean": return v?"True":"False"; case "number": return Number.isInteger(v)?v.toString():$FloatToStrF(v,"g",15,0) } return (v===null)?"":String(v) })js",
     u"$FloatToStrF"},
    {u"$VarCat",
     uR"js(function $VarCat(v) { return (v===null)?"Null":$VarText(v) })js",
     u"$VarText"},
    {u"VarToStr", uR"js(function VarToStr(v) { return $VarText(v) })js", u"$VarText"},
    {u"VarIsClear", uR"js(function VarIsClear(v) { return v===undefined })js", u""},
    {u"VarClear", uR"js(function VarClear(v) { v.v=undefined })js", u""},
    {u"VarType",
     uR"js(function VarType(v) { switch (typeof v) { case "undefined": return 0; case "string": return 258; case "number": return Number.isInteger(v)?20:5; case "boolean": return 11 } return (v===null)?1:13 })js",
     u""},
    {u"VarAsType",
     uR"js(function VarAsType(v,t) {
	switch (t) {
		case 0: return undefined;
		case 1: return null;
		case 8: case 256: case 258: return $VarText(v);
		case 11: if (typeof v=="string") { if (/^(true)$/i.test(v)) return true; if (/^(false)$/i.test(v)) return false; var b=$ParseFloat(v); if (b===null) throw $Err("EVariantTypeCastError","Could not convert variant of type (UnicodeString) into type (Boolean)"); return b!=0 } return !!v;
		case 2: case 3: case 16: case 17: case 18: case 19: case 20: case 21:
			if (typeof v=="string") { var i=$ParseInt(v); if (i===null) { var f=$ParseFloat(v); if (f===null) throw $Err("EVariantTypeCastError","Could not convert variant of type (UnicodeString) into type (Int64)"); i=Round(f) } return i }
			if (typeof v=="boolean") return v?-1:0; return (v==null)?0:Round(v);
		case 4: case 5: case 6: case 7:
			if (typeof v=="string") { var d=$ParseFloat(v); if (d===null) throw $Err("EVariantTypeCastError","Could not convert variant of type (UnicodeString) into type (Double)"); return d }
			if (typeof v=="boolean") return v?-1:0; return (v==null)?0:Number(v);
	}
	return v;
})js",
     u"$VarText,$ParseInt,$ParseFloat,Round,$Err"},

    // Random numbers: the interpreter's generator, so that a seed gives the
    // same numbers in both.
    {u"Random", uR"js(var Random = $alea())js", u"!alea_js"},
    {u"RandomInt", uR"js(function RandomInt(n) { return Math.trunc(Random()*n) })js", u"Random"},
    {u"Randomize", uR"js(function Randomize() { Random = $alea() })js", u"Random"},
    {u"SetRandSeed", uR"js(function SetRandSeed(v) { Random = $alea(v) })js", u"Random"},
    {u"RandSeed", uR"js(function RandSeed() { return Random.state() })js", u"Random"},
    {u"RandG",
     uR"js(function RandG(m,d) { var u,v,s; do { u=2*Random()-1; v=2*Random()-1; s=u*u+v*v } while ((s>=1)||(s==0)); return u*Math.sqrt(-2*Math.log(s)/s)*d+m })js",
     u"Random"},

    // Global variables and queues live as long as the program.
    {u"$GV", u"", u"!globalvars_js"},
    {u"$GVNeeds", u"", u"UTCDateTime,StrMatches,VarType,$Err"},
    {u"ReadGlobalVar", uR"js(function ReadGlobalVar(n) { var g=$gvLive(n); return g?g.v:undefined })js", u"$GV,$GVNeeds"},
    {u"ReadGlobalVarDef", uR"js(function ReadGlobalVarDef(n,d) { var g=$gvLive(n); return g?g.v:d })js", u"$GV,$GVNeeds"},
    {u"TryReadGlobalVar",
     uR"js(function TryReadGlobalVar(n,r) { var g=$gvLive(n); if (!g) return false; r.v=g.v; return true })js", u"$GV,$GVNeeds"},
    {u"WriteGlobalVar$_String_Variant_",
     uR"js(function WriteGlobalVar$_String_Variant_(n,v,t,z) { return $gvWrite(n,v,t,0,z) })js", u"$GV,$GVNeeds"},
    {u"WriteGlobalVar$_String_Variant_Float_",
     uR"js(function WriteGlobalVar$_String_Variant_Float_(n,v,e,t,z) { return $gvWrite(n,v,t,e,z) })js", u"$GV,$GVNeeds"},
    {u"IncrementGlobalVar", uR"js(function IncrementGlobalVar(n,i) { return $gvIncrement(n,i) })js", u"$GV,$GVNeeds"},
    {u"DeleteGlobalVar", uR"js(function DeleteGlobalVar(n) { return $GV.vars.delete(n) })js", u"$GV,$GVNeeds"},
    {u"CleanupGlobalVars", uR"js(function CleanupGlobalVars(f) { $gvCleanup($GV.vars,f,true) })js", u"$GV,$GVNeeds"},
    {u"GlobalVarsNamesCommaText", uR"js(function GlobalVarsNamesCommaText() { return $gvCommaText() })js", u"$GV,$GVNeeds"},
    {u"GlobalVarsNames",
     uR"js(function GlobalVarsNames(f) { return Array.from($GV.vars.keys()).filter(function (n) { return (f=="*")||StrMatches(n,f) }) })js",
     u"$GV,StrMatches"},
    {u"SaveGlobalVarsToString", uR"js(function SaveGlobalVarsToString() { return $gvSave() })js", u"$GV,$GVNeeds"},
    {u"LoadGlobalVarsFromString", uR"js(function LoadGlobalVarsFromString(s) { $gvLoad(s) })js", u"$GV,$GVNeeds"},
    {u"GlobalQueuePush", uR"js(function GlobalQueuePush(n,v,z) { return $gvQueue(n,v,z).push(v) })js", u"$GV,$GVNeeds"},
    {u"GlobalQueueInsert", uR"js(function GlobalQueueInsert(n,v,z) { return $gvQueue(n,v,z).unshift(v) })js", u"$GV,$GVNeeds"},
    {u"GlobalQueuePull",
     uR"js(function GlobalQueuePull(n,r) { var q=$GV.queues.get(n); if (!q||!q.length) return false; r.v=q.shift(); return true })js",
     u"$GV,$GVNeeds"},
    {u"GlobalQueuePop",
     uR"js(function GlobalQueuePop(n,r) { var q=$GV.queues.get(n); if (!q||!q.length) return false; r.v=q.pop(); return true })js",
     u"$GV,$GVNeeds"},
    {u"GlobalQueueLength", uR"js(function GlobalQueueLength(n) { var q=$GV.queues.get(n); return q?q.length:0 })js", u"$GV,$GVNeeds"},
    {u"CleanupGlobalQueues", uR"js(function CleanupGlobalQueues(f) { $gvCleanup($GV.queues,f,false) })js", u"$GV,$GVNeeds"},
};

// In the date code the fraction of a day counts away from zero: -1.25 decodes to day -1 at 06:00,
// and $dtCompose subtracts the time again when the day is negative. In the generator a zero state
// would stay zero under xorshift, so a constant replaces it. $gvLoad fills a new Map and assigns
// it to $GV.vars only once the whole stream has parsed, so a load that fails midway leaves the old
// variables in place. Of duplicate names in the stream the first is kept, entries whose time has
// run out are dropped, and an empty string clears the variables.
const TJSRTLResource cLibraryResources[] = {
    {u"ALEA_JS",
     uR"js(// The interpreter's generator: xorshift64, 53 bits of each state.
function $alea(seed) {
	var d = 0x0139408DCBBF7A44n, x;
	if (seed === undefined) x = (BigInt(Date.now()) << 20n) ^ BigInt(Math.floor(Math.random() * 1048576)) ^ d;
	else x = BigInt.asUintN(64, BigInt(Math.trunc(seed)));
	if (x === 0n) x = d;
	var g = function () {
		if (x === 0n) x = d;
		else {
			x ^= BigInt.asUintN(64, x << 13n);
			x ^= x >> 17n;
			x ^= BigInt.asUintN(64, x << 5n);
		}
		return Number(x >> 1n) * 1.0842021724855044e-19;
	};
	g.state = function () { return Number(BigInt.asIntN(64, x)); };
	return g;
}
)js"},
    {u"FORMATDATETIME_JS",
     uR"js(// Dates and times as the interpreter encodes, decodes, formats and reads
// them (invariant settings: "yyyy-mm-dd", "hh:nn:ss").
var $dtShortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
var $dtLongMonths = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
var $dtShortDays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
var $dtLongDays = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
function $dtLeap(y) { return (y % 4 == 0) && ((y % 100 != 0) || (y % 400 == 0)); }
function $dtMonthDays(y) { return [31, $dtLeap(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]; }
function $dtPad(v, n) { var s = String(v); while (s.length < n) s = "0" + s; return s; }
function $dtInvalid(z) { return $Err("EConvertError", "Invalid date/time" + (z || "")); }
function $dtDecode(v) {
	if (!((v >= -693594) && (v <= 2146790053))) return null;
	var t = (v < 0) ? -Math.round(-v * 864e5) : Math.round(v * 864e5);
	var days = Math.trunc(t / 864e5), ms = Math.abs(t) % 864e5;
	if ((days < -693593) || (days > 2146790052)) return null;
	var k = days + 693594, dow = k % 7 + 1;
	k -= 1;
	var y = Math.floor(k / 146097) * 400 + 1;
	k %= 146097;
	var c = Math.floor(k / 36524);
	k %= 36524;
	if (c == 4) { c = 3; k += 36524; }
	y += c * 100 + Math.floor(k / 1461) * 4;
	k %= 1461;
	var n = Math.floor(k / 365);
	k %= 365;
	if (n == 4) { n = 3; k += 365; }
	y += n;
	var md = $dtMonthDays(y), m = 0;
	while (k >= md[m]) k -= md[m++];
	return { y: y, m: m + 1, d: k + 1, dow: dow, days: days, h: Math.floor(ms / 3600000), n: Math.floor(ms / 60000) % 60,
		s: Math.floor(ms / 1000) % 60, z: ms % 1000 };
}
function $dtChecked(v, z) { var t = $dtDecode(v); if (!t) throw $dtInvalid(z); return t; }
function $dtOrNow(v, z) { return $dtChecked(((v == 0) || isNaN(v)) ? Now() : v, z); }
function $dtIsoDay(dow) { return (dow + 5) % 7 + 1; }
function $dtDayNumber(y, m, d) {
	y -= (m <= 2) ? 1 : 0;
	var era = Math.trunc(((y >= 0) ? y : y - 399) / 400), yoe = y - era * 400;
	var doy = Math.trunc((153 * (m + ((m > 2) ? -3 : 9)) + 2) / 5) + d - 1;
	var doe = yoe * 365 + Math.trunc(yoe / 4) - Math.trunc(yoe / 100) + doy;
	return era * 146097 + doe - 719468 + 25569;
}
function $dtWeek(t, z) {
	var th = t.days - $dtIsoDay(t.dow) + 4;
	return Math.trunc((th - $dtDayNumber($dtChecked(th, z).y, 1, 1)) / 7) + 1;
}
function $dtTryDate(y, m, d) {
	if ((y < 1) || (y > 9999) || (m < 1) || (m > 12) || (d < 1) || (d > $dtMonthDays(y)[m - 1])) return null;
	var md = $dtMonthDays(y), doy = d, i = y - 1;
	for (var k = 0; k < m - 1; k++) doy += md[k];
	return i * 365 + Math.trunc(i / 4) - Math.trunc(i / 100) + Math.trunc(i / 400) + doy - 693594;
}
function $dtTryTime(h, n, s, ms) {
	if ((h < 0) || (h > 23) || (n < 0) || (n > 59) || (s < 0) || (s > 59) || (ms < 0) || (ms > 999)) return null;
	return (h * 3600000 + n * 60000 + s * 1000 + ms) / 864e5;
}
function $dtEncodeDate(y, m, d, z) {
	var r = $dtTryDate(y, m, d);
	if (r === null) throw $Err("EConvertError", "Invalid argument to date encode" + (z || ""));
	return r;
}
function $dtEncodeTime(h, n, s, ms, z) {
	var r = $dtTryTime(h, n, s, ms);
	if (r === null) throw $Err("EConvertError", "Invalid argument to time encode" + (z || ""));
	return r;
}
function $dtCompose(d, t) { var f = Math.abs(t - Math.trunc(t)); return (d < 0) ? d - f : d + f; }
function $dtIncMonth(v, nb, z) {
	var t = $dtChecked(v, z), months = t.y * 12 + t.m - 1 + nb;
	var y = (months >= 0) ? Math.trunc(months / 12) : Math.trunc((months - 11) / 12), m = months - y * 12 + 1;
	var d = t.d, last = ((m >= 1) && (m <= 12)) ? $dtMonthDays(y)[m - 1] : 0;
	if ((last != 0) && (d > last)) d = last;
	return $dtCompose($dtEncodeDate(y, m, d, z), $dtEncodeTime(t.h, t.n, t.s, t.z, z));
}
function $dtFormat(f, v, z) {
	var t = $dtDecode(v);
	if (!t) throw $dtInvalid(z);
	var out = "";
	function num(x, n) { out += $dtPad(x, n); }
	function ci(s, i, w) { return s.substr(i, w.length).toUpperCase() == w.toUpperCase(); }
	function twelve(s, i) {
		var q = false;
		for (; i < s.length; i++) {
			var c = s.charAt(i);
			if ((c == "'") || (c == "\"")) q = !q;
			else if (!q && ((c == "a") || (c == "A"))) return ci(s, i, "am/pm") || ci(s, i, "a/p") || ci(s, i, "ampm");
			else if (!q && ((c == "h") || (c == "H"))) return false;
		}
		return false;
	}
	function run(s, depth) {
		var last = "", i = 0;
		function nest(g) { if (depth < 2) run(g, depth + 1); }
		while (i < s.length) {
			var c = s.charAt(i), tk = c.toUpperCase(), n = 1;
			while ((i + n < s.length) && (s.charAt(i + n) == c)) n++;
			if ((tk >= "A") && (tk <= "Z")) { if ((tk == "M") && (last == "H")) tk = "N"; last = tk; }
			switch (tk) {
				case "Y": if (n <= 2) num(t.y % 100, 2); else num(t.y, 4); break;
				case "M": if (n <= 2) num(t.m, n); else out += ((n == 3) ? $dtShortMonths : $dtLongMonths)[t.m - 1]; break;
				case "D":
					if (n <= 2) num(t.d, n);
					else if (n == 3) out += $dtShortDays[t.dow - 1];
					else if (n == 4) out += $dtLongDays[t.dow - 1];
					else if (n == 5) nest("yyyy-mm-dd");
					else nest("dddd, d mmmm yyyy");
					break;
				case "H": var h = t.h; if (twelve(s, i + n)) { h %= 12; if (h == 0) h = 12; } num(h, (n == 1) ? 1 : 2); break;
				case "N": num(t.n, (n == 1) ? 1 : 2); break;
				case "S": num(t.s, (n == 1) ? 1 : 2); break;
				case "Z": num(t.z, (n <= 2) ? 1 : 3); break;
				case "T": nest((n == 1) ? "hh:nn" : "hh:nn:ss"); break;
				case "C": nest("yyyy-mm-dd"); if (t.h || t.n || t.s || t.z) { out += " "; nest("hh:nn:ss"); } n = 1; break;
				case "A":
					var pm = t.h >= 12;
					if (ci(s, i, "am/pm")) { out += s.substr(pm ? i + 3 : i, 2); n = 5; }
					else if (ci(s, i, "a/p")) { out += s.charAt(pm ? i + 2 : i); n = 3; }
					else if (ci(s, i, "ampm")) { out += pm ? "PM" : "AM"; n = 4; }
					else { out += c; n = 1; }
					break;
				case "/": out += "-"; n = 1; break;
				case ":": out += ":"; n = 1; break;
				case "'": case "\"":
					var e = s.indexOf(c, i + 1);
					if (e < 0) e = s.length;
					out += s.substring(i + 1, e);
					n = Math.min(e + 1 - i, s.length - i);
					break;
				default: out += c; n = 1;
			}
			i += n;
		}
	}
	run((f == "") ? "c" : f, 0);
	return out;
}
// What = 1 a date, 2 a time, 3 a date with an optional time or a time.
function $dtScan(text, what) {
	var i = 0;
	function blanks() { while ((i < text.length) && ((text.charAt(i) == " ") || (text.charAt(i) == "\t"))) i++; }
	function number() {
		var m = /^[0-9]{1,9}/.exec(text.substr(i));
		if (!m || /^[0-9]/.test(text.substr(i + m[0].length))) return null;
		i += m[0].length;
		return { v: parseInt(m[0], 10), n: m[0].length };
	}
	function word(w) { if (text.substr(i, w.length).toUpperCase() == w) { i += w.length; return true; } return false; }
	function date() {
		var p = [], a = number();
		if (!a) return null;
		p.push(a);
		while (p.length < 3) {
			var save = i;
			if (!/^[-\/.]/.test(text.substr(i))) break;
			i++;
			var b = number();
			if (!b) { i = save; break; }
			p.push(b);
		}
		if (p.length < 2) return null;
		var y, m, d, yl = 4, now = $dtDecode(Now());
		if (p.length == 2) { y = now.y; m = p[0].v; d = p[1].v; }
		else { y = p[0].v; yl = p[0].n; m = p[1].v; d = p[2].v; }
		if (yl <= 2) { var base = now.y - 50; y += Math.trunc(base / 100) * 100; if (y < base) y += 100; }
		return $dtTryDate(y, m, d);
	}
	function time() {
		var h = number(), n = 0, s = 0, ms = 0, mins = false;
		if (!h) return null;
		h = h.v;
		if (text.charAt(i) == ":") {
			i++;
			var x = number();
			if (!x) return null;
			n = x.v; mins = true;
			if (text.charAt(i) == ":") {
				i++;
				x = number();
				if (!x) return null;
				s = x.v;
				if (text.charAt(i) == ".") {
					i++;
					var m = /^[0-9]+/.exec(text.substr(i));
					if (!m) return null;
					i += m[0].length;
					ms = parseInt((m[0] + "00").substr(0, 3), 10);
				}
			}
		}
		var save = i;
		blanks();
		var ap = (word("AM") || word("A")) ? 1 : (word("PM") || word("P")) ? 2 : 0;
		if (ap == 0) i = save;
		if (!mins && (ap == 0)) return null;
		if (ap) { if ((h < 0) || (h > 12)) return null; if (h == 12) h = 0; if (ap == 2) h += 12; }
		return $dtTryTime(h, n, s, ms);
	}
	function end(v) { if (v === null) return null; blanks(); return (i >= text.length) ? v : null; }
	blanks();
	var start = i;
	if (what == 1) return end(date());
	if (what == 2) return end(time());
	var d = date();
	if (d !== null) {
		blanks();
		if (i >= text.length) return d;
		var t = time();
		if (t === null) return null;
		return end($dtCompose(d, t));
	}
	i = start;
	return end(time());
}
function $dtFromISO(s, z) {
	if (s == "") return 0;
	var i = 0;
	function fail(m) { throw $Err("EISO8601Exception", m + (z || "")); }
	function digit() {
		var c = s.charCodeAt(i);
		if (!((c >= 48) && (c <= 57))) fail("Unexpected character (" + (isNaN(c) ? 0 : c) + ") instead of digit");
		i++;
		return c - 48;
	}
	function two() { var h = digit(); return h * 10 + digit(); }
	var y = two() * 100;
	y += two();
	var m, d;
	if (s.charAt(i) == "-") {
		i++;
		m = two();
		if (s.charAt(i) != "-") fail("\"-\" expected after month");
		i++;
		d = two();
	} else { m = two(); d = two(); }
	var date = $dtEncodeDate(y, m, d, z);
	if (i >= s.length) return date;
	if ((s.charAt(i) != " ") && (s.charAt(i) != "T")) fail("\"T\" expected after date");
	i++;
	var h = two(), ext = s.charAt(i) == ":";
	if (ext) i++;
	var n = two(), sec = 0, c = s.charAt(i);
	if (/[0-9:]/.test(c) && (c != "")) {
		if (ext) { if (c != ":") fail("\":\" expected after minutes"); i++; }
		else if (c == ":") fail("Unexpected \":\" after minutes");
		sec = two();
	}
	var r = $dtCompose(date, $dtEncodeTime(h, n, sec, 0, z));
	if (i < s.length) {
		if (s.charAt(i) == "Z") { i++; if (i < s.length) fail("Unsupported or invalid ISO8601 format"); }
		else fail("Unsupported ISO8601 time zone");
	}
	return r;
}
)js"},
    {u"SPRINTF_JS",
     uR"js(// sprintf(format, args...) in the engine's Format syntax.
function sprintf(f) { return $Format(f, Array.prototype.slice.call(arguments, 1), ""); }
)js"},
    {u"GLOBALVARS_JS",
     uR"js(// Global variables and queues of the program; entries keep the kind of
// their value (the interpreter's variant type), which JavaScript numbers lose.
var $GV = { vars: new Map(), queues: new Map() };
function $gvErr(m, z) { return $Err("EGlobalVarError", m + (z || "")); }
function $gvStorable(v, z) {
	if ((v !== null) && (typeof v == "object"))
		throw $gvErr("Global variables and queues cannot hold objects, interfaces or arrays", z);
}
function $gvKind(v, t) { return t || VarType(v); }
function $gvLive(n) {
	var g = $GV.vars.get(n);
	return (g && ((g.e == 0) || (g.e > Date.now()))) ? g : null;
}
function $gvWrite(n, v, t, e, z) {
	$gvStorable(v, z);
	var k = $gvKind(v, t), x = (e > 0) ? Date.now() + Math.round(e * 1000) : 0, g = $GV.vars.get(n);
	if (!g) { $GV.vars.set(n, { v: v, t: k, e: x }); return true; }
	var changed = (g.t != k) || (g.v !== v);
	if (changed) { g.v = v; g.t = k; }
	g.e = x;
	return changed;
}
function $gvIncrement(n, i) {
	var g = $GV.vars.get(n);
	if (!g || ((g.e != 0) && (Date.now() >= g.e))) {
		if (g) { g.v = i; g.t = 20; } else $GV.vars.set(n, { v: i, t: 20, e: 0 });
		return i;
	}
	var s = Math.trunc(Number(g.v) + i);
	g.v = s; g.t = 20;
	return s;
}
function $gvCleanup(map, f, expiring) {
	var now = Date.now();
	if (f == "*") { map.clear(); return; }
	Array.from(map.keys()).forEach(function (n) {
		var g = map.get(n), live = !expiring || (g.e == 0) || (g.e > now);
		if (!live || ((f != "") && StrMatches(n, f))) map.delete(n);
	});
}
function $gvCommaText() {
	var names = Array.from($GV.vars.keys());
	if ((names.length == 1) && (names[0] == "")) return "\"\"";
	return names.map(function (s) {
		return /[",\x00-\x20]/.test(s) ? "\"" + s.replace(/"/g, "\"\"") + "\"" : s;
	}).join(",");
}
function $gvQueue(n, v, z) {
	$gvStorable(v, z);
	var q = $GV.queues.get(n);
	if (!q) { q = []; $GV.queues.set(n, q); }
	return q;
}
// The interpreter's stream: "GBF 2.0", 1, name and value pairs, 0.
function $gvSave() {
	var out = [];
	function bytes(a) { for (var i = 0; i < a.length; i++) out.push(a[i]); }
	function le(v, n) { var b = BigInt.asUintN(n * 8, BigInt(v)); for (var i = 0; i < n; i++) { out.push(Number(b & 255n)); b >>= 8n; } }
	function str(s) {
		var u = Array.from(unescape(encodeURIComponent(s)), function (c) { return c.charCodeAt(0); });
		if (u.length < 2 * s.length) {
			var high = u.some(function (c) { return c >= 128; });
			if (high) { out.push(20); le(u.length, 4); }
			else if (u.length > 255) { out.push(12); le(u.length, 4); }
			else { out.push(6); out.push(u.length); }
			bytes(u);
		} else {
			out.push(18); le(s.length, 4);
			for (var i = 0; i < s.length; i++) le(s.charCodeAt(i), 2);
		}
	}
	function value(g) {
		var v = g.v;
		if (v === undefined) out.push(13);
		else if (v === null) out.push(0);
		else if (typeof v == "boolean") out.push(v ? 9 : 8);
		else if (typeof v == "string") str(v);
		else if ((g.t == 20) && Number.isInteger(v)) {
			if ((v >= -128) && (v <= 127)) { out.push(2); le(v, 1); }
			else if ((v >= -32768) && (v <= 32767)) { out.push(3); le(v, 2); }
			else if ((v >= -2147483648) && (v <= 2147483647)) { out.push(4); le(v, 4); }
			else { out.push(19); le(v, 8); }
		} else { out.push(5); bytes($gvExtended(Number(v))); }
	}
	bytes([71, 66, 70, 32, 50, 46, 48, 1]);
	var later = [], now = Date.now();
	$GV.vars.forEach(function (g, n) {
		if (g.e != 0) { if (g.e > now) later.push([n, g]); return; }
		str(n); value(g);
	});
	out.push(0);
	if (later.length) {
		out.push(2);
		var utc = UTCDateTime();
		later.forEach(function (e) {
			str(e[0]); value(e[1]);
			out.push(17);
			var f = new DataView(new ArrayBuffer(8));
			f.setFloat64(0, utc + (e[1].e - now) / 864e5, true);
			for (var i = 0; i < 8; i++) out.push(f.getUint8(i));
		});
		out.push(0);
	}
	var r = "";
	for (var i = 0; i < out.length; i += 4096) r += String.fromCharCode.apply(null, out.slice(i, i + 4096));
	return r;
}
// A double as the 10 bytes of an x87 extended float, and back.
function $gvExtended(v) {
	var r = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], f = new DataView(new ArrayBuffer(8));
	f.setFloat64(0, v, true);
	var bits = f.getBigUint64(0, true), sign = Number(bits >> 63n), e = Number((bits >> 52n) & 2047n), m = bits & 0xFFFFFFFFFFFFFn;
	var em, mant;
	if (e == 0 && m == 0n) { em = 0; mant = 0n; }
	else if (e == 2047) { em = 32767; mant = (1n << 63n) | (m << 11n); }
	else if (e == 0) {
		var sh = 0n;
		while (((m << sh) & (1n << 52n)) == 0n) sh++;
		em = 1 - 1023 + 16383 - Number(sh);
		mant = (m << sh) << 11n;
	} else { em = e - 1023 + 16383; mant = (1n << 63n) | (m << 11n); }
	for (var i = 0; i < 8; i++) { r[i] = Number(mant & 255n); mant >>= 8n; }
	em |= sign << 15;
	r[8] = em & 255; r[9] = em >> 8;
	return r;
}
function $gvFromExtended(b) {
	var mant = 0n;
	for (var i = 7; i >= 0; i--) mant = (mant << 8n) | BigInt(b[i]);
	var em = b[8] | (b[9] << 8), sign = (em & 32768) ? -1 : 1;
	em &= 32767;
	if (em == 0 && mant == 0n) return sign * 0;
	if (em == 32767) return ((mant << 1n) & ((1n << 64n) - 1n)) ? NaN : sign * Infinity;
	return sign * Number(mant) * Math.pow(2, em - 16383 - 63);
}
function $gvLoad(s) {
	if (s == "") { $GV.vars.clear(); return; }
	var b = [], p = 0, i;
	function fail(m) { var e = $Err("EGlobalVarError", m); e.$In = "LoadGlobalVarsFromString"; throw e; }
	for (i = 0; i < s.length; i++) b.push(s.charCodeAt(i) & 255);
	if ((b.length < 7) || (String.fromCharCode.apply(null, b.slice(0, 7)) != "GBF 2.0")) fail("Invalid file tag");
	p = 7;
	function take(n) { if (n > b.length - p) fail("Global variables data is truncated"); var r = b.slice(p, p + n); p += n; return r; }
	function byte() { return take(1)[0]; }
	function peek() { if (p >= b.length) fail("Global variables data is truncated"); return b[p]; }
	function le(n, signed) { var a = take(n), v = 0n; for (var k = n - 1; k >= 0; k--) v = (v << 8n) | BigInt(a[k]); return Number(signed ? BigInt.asIntN(n * 8, v) : v); }
	function utf8(a) {
		var t = String.fromCharCode.apply(null, a);
		try { return decodeURIComponent(escape(t)); } catch (e) { return t; }
	}
	function value() {
		switch (byte()) {
			case 0: return { v: null, t: 1 };
			case 13: return { v: undefined, t: 0 };
			case 2: return { v: le(1, true), t: 20 };
			case 3: return { v: le(2, true), t: 20 };
			case 4: return { v: le(4, true), t: 20 };
			case 19: return { v: le(8, true), t: 20 };
			case 5: return { v: $gvFromExtended(take(10)), t: 5 };
			case 6: var n = byte(); return { v: utf8(take(n)), t: 258 };
			case 12: case 20: var l = le(4, false); return { v: utf8(take(l)), t: 258 };
			case 18:
				var c = le(4, false), r = "";
				if (c > (b.length - p) / 2) fail("Global variables data is truncated");
				for (var k = 0; k < c; k++) r += String.fromCharCode(le(2, false));
				return { v: r, t: 258 };
			case 8: return { v: false, t: 11 };
			case 9: return { v: true, t: 11 };
			case 15: var f = new DataView(new Uint8Array(take(4)).buffer); return { v: f.getFloat32(0, true), t: 4 };
			case 16: return { v: le(8, true) / 10000, t: 6 };
			case 17: var g = new DataView(new Uint8Array(take(8)).buffer); return { v: g.getFloat64(0, true), t: 7 };
		}
		fail("Invalid variant stream");
	}
	var vars = new Map();
	if (byte() != 1) fail("Invalid variant stream");
	function list(expiring) {
		var utc = UTCDateTime(), now = Date.now();
		for (;;) {
			if (peek() == 0) { byte(); break; }
			var n = value();
			if (n.t != 258) fail("Invalid variant stream");
			var v = value(), e = 0;
			if (expiring) {
				var at = value();
				if (at.t != 7) fail("Invalid variant stream");
				var left = Math.round((at.v - utc) * 864e5);
				if (!(left > 0)) continue;
				e = now + left;
			}
			if (!vars.has(n.v)) vars.set(n.v, { v: v.v, t: v.t, e: e });
		}
	}
	list(false);
	if ((p < b.length) && (peek() == 2)) { byte(); list(true); }
	if (p < b.length) fail("Unexpected data after the end of the global variables");
	$GV.vars = vars;
}
)js"},
};

// Intrinsics whose errors carry the call's location: it is passed after
// their own arguments.
constexpr std::array cTakesLocation = {
    u"StrToInt", u"HexToInt", u"StrToFloat", u"Round", u"Format", u"EncodeDate", u"EncodeTime",
    u"FormatDateTime", u"DateTimeToStr", u"DateToStr", u"TimeToStr", u"DateToISO8601", u"ISO8601ToDateTime",
    u"StrToDate", u"StrToTime", u"StrToDateTime", u"DayOfWeek", u"DayOfTheWeek", u"IncMonth", u"FirstDayOfYear",
    u"FirstDayOfNextYear", u"FirstDayOfMonth", u"FirstDayOfNextMonth", u"FirstDayOfWeek", u"DayOfYear",
    u"MonthOfYear", u"DayOfMonth", u"YearOf", u"WeekNumber", u"DateToWeekNumber", u"YearOfWeek",
    u"DateToYearOfWeek", u"WriteGlobalVar$_String_Variant_", u"Chr", u"DivMod", u"DupeString", u"StringOfChar",
    u"StringOfString", u"Trunc",
    u"WriteGlobalVar$_String_Variant_Float_", u"GlobalQueuePush", u"GlobalQueueInsert",
};

} // namespace

// The count comes from the array itself, so a row can be added to cLibrary without changing a
// number elsewhere. It is also the bound for JSRTLLibraryRowAt, whose valid indexes run from 0 to
// this value minus 1.
int32_t JSRTLLibraryRowCount() { return static_cast<int32_t>(std::size(cLibrary)); }
// The index is used as it comes, with no range check, so the caller must keep i at 0 or above and
// below JSRTLLibraryRowCount(). The reference points into a constant table with static lifetime:
// it and the strings of the row stay valid while the program runs, and nobody has to free them.
const TJSRTLDependency& JSRTLLibraryRowAt(int32_t i) { return cLibrary[i]; }

// The comparison is made against the stored key as it is, so the caller has to upper-case the name
// first and leave out the "!" that marks a resource in a row's dependency field: "!globalvars_js"
// has to arrive as GLOBALVARS_JS. Passing the name in lower case would give nil even though the
// resource exists. The result points at a string literal of the table, so it needs no release and
// may be kept; the text is the complete JavaScript of the resource, its helper functions and
// shared variables together.
const char16_t* JSRTLLibraryResource(const UnicodeString& upperName) {
    // The scan stops at the first equal key, so a second entry with the same name would never be
    // returned. A new resource therefore needs a key of its own, in upper case, and its place in
    // the table does not matter.
    for (const TJSRTLResource& r : cLibraryResources)
        if (upperName == r.Name) return r.Code;
    // An unknown name is an ordinary result here and not an error: nil lets the caller tell "not
    // in this table" from a resource that was found, and decide itself whether to look further or
    // to throw, as JSRTLResource is declared to do.
    return nullptr;
}

// The answer has to agree with the snippet's parameter list, where the location is the last
// parameter, z. For StrToInt("4x") the text fails $ParseInt, which gives null, and $ConvErr
// appends z to "'4x' is not a valid integer value". A snippet that gains or loses z needs the same
// change in cTakesLocation: without the entry z stays undefined, and the z||"" in the error
// helpers then yields the message with no location. Overloaded functions are listed under their
// qualified names, so WriteGlobalVar$_String_Variant_ is found but plain WriteGlobalVar is not.
bool JSRTLTakesLocation(const UnicodeString& name) {
    // Whole names are compared, never prefixes, which keeps StrToDate from also matching
    // StrToDateDef. The order of the list has no effect, since a match gives only a yes. The
    // array's size is deduced from its entries, so adding a name needs no other edit. Names need
    // not have a row in cLibrary: Chr and Trunc are listed here too.
    for (const char16_t* n : cTakesLocation)
        if (name == n) return true;
    // With false the call is written with its own arguments alone. That suits snippets that have
    // nothing to report: StrToIntDef("4x",7) gets null from $ParseInt and returns the default 7
    // instead of throwing, so it has no z parameter to receive a location.
    return false;
}

} // namespace zod
