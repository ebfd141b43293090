/*
 * Supplies the JavaScript run-time support of compiled programs and writes calls of intrinsic
 * functions. Support code lives in rows of a name, its source and a comma-separated list of the
 * names it needs; an entry that starts with an exclamation mark stands for a larger resource text.
 * FindJSRTLDependency finds a row by name or builds one for a keyed check, and JSRTLResource finds
 * the resource texts. When a call is compiled, TJSMagicFuncExpr first looks for an inline form and
 * otherwise records the function as a dependency and writes a normal call.
 */
#include "zodJSRTL.h"
#include "zodJSRTLMagic.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "zodConstExprs.h"
#include "zodCoreExprs.h"
#include "zodFunctions.h"
#include "zodMagicExprs.h"
#include "zodMethodExprs.h"
#include "zodSysUtils.h"

namespace zod {

namespace {

// The object model, the checks of generated code and the intrinsic
// functions. The order is the lookup order; names are case-sensitive.
const TJSRTLDependency cRTL[] = {
    {u"$CheckStep",
     uR"js(function $CheckStep(s,z) { if (s>0) return s; throw $Err("EScriptError","FOR loop STEP should be strictly positive: "+s.toString()+z) })js",
     u"$Err"},
    {u"$W",
     uR"js(function $W(e) { return (e&&e.ClassType)?e:$Err(e&&e.constructor?e.constructor.name:"Error",(e&&e.constructor?e.constructor.name:"Error")+", "+(e&&e.message!==undefined?e.message:String(e))) })js",
     u"$Err"},
    // Instances come from one constructor function per class, made on first
    // use: engines then keep the fields inside the object, where a literal
    // would keep them in a separate store. The destroyed mark is part of that
    // first shape, so Free changes a value instead of the object's layout
    // (which cost an allocation and a second shape at every use). ClassType
    // lives on the constructor's prototype, out of for-in, Object.keys and
    // JSON, and out of every instance, which is one slot smaller for it. So
    // does $K, the key of the mark: a class whose hierarchy names a field for
    // it ($K in the class) takes no slot for the mark either.
    {u"$New", uR"js(function $New(c) { return new (c.$F||$NewF(c))() })js", u"$NewF"},
    {u"$NewF",
     uR"js(function $NewF(c) { var f=c.$K?function () { c.$Init(this) }:function () { this[$DM]=false; c.$Init(this) }; Object.defineProperty(f.prototype,"ClassType",{value:c,writable:true}); Object.defineProperty(f.prototype,"$K",{value:c.$K||$DM}); Object.defineProperty(c,"$F",{value:f}); return f })js",
     u"$DM"},
    // The constructor function that the program writes for a class of its
    // own: its frame lies in the program, and $S has stack traces pass over it.
    {u"$NewC",
     uR"js(function $NewC(c,f) { f.$S=true; Object.defineProperty(f.prototype,"ClassType",{value:c,writable:true}); Object.defineProperty(f.prototype,"$K",{value:c.$K||$DM}); Object.defineProperty(c,"$F",{value:f}) })js",
     u"$DM"},
    // A method on the prototype of a class's constructor function, out of
    // for-in and Object.keys as ClassType is.
    {u"$VM", uR"js(function $VM(c,n,m) { Object.defineProperty(c.$F.prototype,n,{value:m,writable:true}) })js", u""},
    // The destroyed mark, and the key of its own slot: a symbol, which for-in,
    // Object.keys and JSON leave out, as they leave out a mark that was not
    // there (and a field that holds it).
    {u"$DM", uR"js(var $DM=(typeof Symbol==="function")?Symbol("destroyed"):"$D")js", u""},
    {u"$NewDyn",
     uR"js(function $NewDyn(c,z) { if (c==null) throw $Err("EScriptError","ClassType is nil"+z); return $New(c) })js",
     u"$Err,$New"},
    {u"$NewArrayFn", uR"js(function $NewArrayFn(n,f) { var r=new Array(n); for(var i=0;i<n;i++) r[i]=f(); return r })js", u""},
    {u"$NewArray", uR"js(function $NewArray(n,v) { var r=new Array(n); for(var i=0;i<n;i++) r[i]=v; return r })js", u""},
    {u"$ArrayInsert",
     uR"js(function $ArrayInsert(a,i,v,z) { if (i==a.length) a.push(v); else a.splice($Idx(i,0,a.length-1,z),0,v) })js",
     u"$Idx"},
    {u"$ArraySetLenC",
     uR"js(function $ArraySetLenC(a,n,f) { var o=a.length; if (o>n) a.length=n; else for (;o<n;o++) a.push(f()) })js", u""},
    {u"$ArraySetLen",
     uR"js(function $ArraySetLen(a,n,v) { var o=a.length; if (o>n) a.length=n; else for (;o<n;o++) a.push(v) })js", u""},
    {u"$ArrayCopy", uR"js(function $ArrayCopy(a,i,z) { return a.slice($Idx(i,0,a.length-1,z)) })js", u"$Idx"},
    {u"$ArrayCopyLen",
     uR"js(function $ArrayCopyLen(a,i,n,z) { if (n<0) throw $Err("EScriptError","Positive count expected (got "+n.toString()+")"+z); if (n==0) return []; $Idx(i,0,a.length-1,z); $Idx(i+n-1,0,a.length-1,z); return a.slice(i,i+n) })js",
     u"$Idx,$Err"},
    {u"$ArraySwap", uR"js(function $ArraySwap(a,i,j) { var t=a[i]; a[i]=a[j]; a[j]=t })js", u""},
    {u"$ArraySwapChk",
     uR"js(function $ArraySwapChk(a,i,j,z) { $Idx(i,0,a.length-1,z); $Idx(j,0,a.length-1,z); var t=a[i]; a[i]=a[j]; a[j]=t })js",
     u"$Idx"},
    {u"$CmpNum", uR"js(function $CmpNum(a,b) { return a-b })js", u""},
    // Checked forms of the array pseudo-methods, written where range checks
    // are on: the interpreter's bounds on lengths, and arrays that the
    // callback of Map or Sort changes.
    {u"$BadArrayLen",
     uR"js(function $BadArrayLen(n,d,z) { throw $Err("EScriptOutOfBounds","Array length is incorrect ("+n.toString()+")"+((d<0)?"":" for dimension "+d.toString())+z) })js",
     u"$Err"},
    {u"$NewLen", uR"js(function $NewLen(n,z) { if (n<0||n>67108864) $BadArrayLen(n,0,z); return n })js", u"$BadArrayLen"},
    {u"$NewArrayMD",
     uR"js(function $NewArrayMD(l,f,z) { for (var d=0,t=1;d<l.length;d++) { var n=l[d]; if (n<0||n>2147483647) $BadArrayLen(n,d,z); t*=Math.max(n,1); if (t>67108864) $BadArrayLen(n,d,z) } function m(d) { var n=l[d], r=new Array(n); for (var i=0;i<n;i++) r[i]=(d+1<l.length)?m(d+1):f(); return r } return m(0) })js",
     u"$BadArrayLen"},
    {u"$SetLen", uR"js(function $SetLen(n,z) { if (n<0||n>67108864) $BadArrayLen(n,-1,z); return n })js", u"$BadArrayLen"},
    {u"$ArrayDelete",
     uR"js(function $ArrayDelete(a,i,n,z) { $DIdx(a,i,z); if (n<0) throw $Err("EScriptError","Positive count expected (got "+n.toString()+")"+z); if (n>a.length-i) $DIdx(a,i+n-1,z); a.splice(i,n) })js",
     u"$DIdx,$Err"},
    {u"$ArrayMapChk",
     uR"js(function $ArrayMapChk(a,f,z) { var n=a.length, r=new Array(n); for (var k=0;k<n;k++) { $DIdx(a,k,z); r[k]=f(a[k]) } return r })js",
     u"$DIdx"},
    // The interpreter's sort (the same comparisons in the same order), so that
    // a comparison that changes the array fails where it fails there.
    {u"$ArraySortChk",
     uR"js(function $ArraySortChk(a,f,zc,zs) {
	function cmp(i,j) { $DIdx(a,i,zc); $DIdx(a,j,zc); var r=f(a[i],a[j]); return (r>0)?1:(r<0)?-1:0 }
	function swp(i,j) { $DIdx(a,i,zs); $DIdx(a,j,zs); var t=a[i]; a[i]=a[j]; a[j]=t }
	function heap(lo,hi) { var n=hi-lo+1; function sift(r,e) { for (;;) { var c=2*r+1; if (c>=e) return; if (c+1<e&&cmp(lo+c,lo+c+1)<0) ++c; if (cmp(lo+r,lo+c)>=0) return; swp(lo+r,lo+c); r=c } } for (var s=n>>1;s-->0;) sift(s,n); for (var e=n-1;e>0;--e) { swp(lo,lo+e); sift(0,e) } }
	var low=0, high=a.length-1, depth=0, st=[], entering=true, n;
	if (high<1) return;
	for (n=high-low+1;n>1;n=Math.floor(n/2)) depth+=4;
	for (;;) {
		if (entering) { n=high-low; if (n<3) { if (n==1) { if (cmp(low,high)>0) swp(low,high) } else if (n==2) { var m=low+1; if (cmp(low,m)>0) swp(low,m); if (cmp(m,high)>0) { swp(m,high); if (cmp(low,m)>0) swp(low,m) } } if (!st.length) return; var r=st.pop(); low=r[0]; high=r[1]; depth=r[2]; entering=false; continue } }
		if (depth<=0) { heap(low,high); if (!st.length) return; var r=st.pop(); low=r[0]; high=r[1]; depth=r[2]; entering=false; continue }
		--depth;
		var i=low, j=high, p=low+Math.floor((high-low)/2);
		do { while (i<high&&cmp(i,p)<0) ++i; while (j>low&&cmp(j,p)>0) --j; if (i<=j) { if (i!=j) swp(i,j); if (p==i) p=j; else if (p==j) p=i; ++i; --j } } while (i<=j);
		if (low<j) { if (i<high) st.push([i,high,depth]); high=j; entering=true; continue }
		low=i;
		if (low<high) { entering=false; continue }
		if (!st.length) return; var r=st.pop(); low=r[0]; high=r[1]; depth=r[2]; entering=false
	}
})js",
     u"$DIdx"},
    // Errors of run-time checks are host errors, as the interpreter's are.
    {u"$Err", uR"js(function $Err(c,m) { return EDelphi.Create($New(EDelphi),c,m) })js", u"EDelphi"},
    // Kept small, with the failure out of line, so engines inline it at
    // every use.
    {u"$Check", uR"js(function $Check(i,z) { if (i&&i[i.$K]!==$DM) return i; $CheckFail(i,z) })js", u"$CheckFail,$DM"},
    {u"$CheckFail",
     uR"js(function $CheckFail(i,z) { if (i) $Destroyed(z); throw $Err("EScriptError","Object not instantiated"+z) })js",
     u"$Destroyed,$Err"},
    // A destroyed object keeps a mark: any later use of it is an error, as a
    // nil reference is.
    {u"$Destroyed",
     uR"js(function $Destroyed(z) { throw $Err("EScriptError","Object already destroyed"+z) })js",
     u"$Err"},
    {u"$Live", uR"js(function $Live(i,z) { if (i&&i[i.$K]===$DM) $Destroyed(z); return i })js", u"$Destroyed,$DM"},
    // A destructor called by name, and TObject's Destroy, end the object.
    {u"$Kill", uR"js(function $Kill(s) { if (s!==null) s[s.$K]=$DM })js", u"$DM"},
    {u"$Dtor",
     uR"js(function $Dtor(f,s) { try { return (arguments.length>2)?f.apply(null,Array.prototype.slice.call(arguments,1)):f(s) } finally { if (s!==null) s[s.$K]=$DM } })js",
     u"$DM"},
    {u"$CheckClass",
     uR"js(function $CheckClass(c,z) { if (c) return c; throw $Err("EScriptError","ClassType is nil"+z) })js", u"$Err"},
    {u"$CheckIntf",
     uR"js(function $CheckIntf(i,z) { if (i) return i; throw $Err("EScriptError","Interface is nil"+z) })js",
     u"$Err"},
    {u"$CheckFunc",
     uR"js(function $CheckFunc(i,z) { if (i) return i; throw $Err("EScriptError","Function pointer is nil"+z) })js",
     u"$Err"},
    {u"$Assert",
     uR"js(function $Assert(b,m,z) { if (!b) throw Exception.Create($New(EAssertionFailed),"Assertion failed"+z+((m=="")?"":" : ")+m) })js",
     u"EAssertionFailed"},
    {u"$CondFailed", uR"js(function $CondFailed(z,m) { throw Exception.Create($New(EAssertionFailed),z+m) })js",
     u"EAssertionFailed"},
    {u"$Inh", uR"js(function $Inh(s,c) { if (s===null) return false; while ((s)&&(s!==c)) s=s.$Parent; return (s)?true:false })js",
     u""},
    {u"$ToClassType", uR"js(function $ToClassType(o) { if (o===null) return o; return o.ClassType })js", u"TObject"},
    {u"$Is", uR"js(function $Is(o,c) { if (o===null) return false; return $Inh(o.ClassType,c) })js", u"$Inh"},
    {u"$As",
     uR"js(function $As(o,c,z) { if ((o===null)||$Is(o,c)) return o; throw $Err("EClassCast","Cannot cast instance of type \""+o.ClassType.$ClassName+"\" to class \""+c.$ClassName+"\""+z) })js",
     u"$Is,$Err"},
    {u"$AsClass",
     uR"js(function $AsClass(s,c,z) { if ((s===null)||$Inh(s,c)) return s; throw $Err("EClassCast","Cannot cast \""+s.$ClassName+"\" to class \""+c.$ClassName+"\""+z) })js",
     u"$Inh,$Err"},
    {u"$AsIntf",
     uR"js(function $AsIntf(o,i,z) { if (o===null) return null; if (!$Implements(o,i)) throw $Err("EClassCast","Class \""+o.ClassType.$ClassName+"\" does not implement interface \""+i+"\""+z); if (!o.$IntfRefs) Object.defineProperty(o,"$IntfRefs",{value:{}}); var r=o.$IntfRefs[i]; if (r) return r; r=o.ClassType.$Intf[i].map(function (e) { return function () { var a=Array.prototype.slice.call(arguments); a.splice(0,0,o); return e.apply(o,a) } }); r.O=o; o.$IntfRefs[i]=r; return r })js",
     u"$Implements,$Err"},
    {u"$IntfAsIntf",
     uR"js(function $IntfAsIntf(r,i,z) { if (r===null) return null; if (!$Implements(r.O,i)) throw $Err("EClassCast","Cannot cast interface of \""+r.O.ClassType.$ClassName+"\" to interface \""+i+"\""+z); return $AsIntf(r.O,i,z) })js",
     u"$AsIntf,$Err"},
    {u"$Implements",
     uR"js(function $Implements(o,i) { if (o===null) return false; var c=o.ClassType; return (c.$Intf&&c.$Intf[i])?true:false })js",
     u""},
    {u"$ClassImplements",
     uR"js(function $ClassImplements(c,i) { if (c===null) return false; return (c.$Intf&&c.$Intf[i])?true:false })js", u""},
    {u"$IntfAsClass",
     uR"js(function $IntfAsClass(i,c,z) { if (i===null) return null; if ($Is(i.O,c)) return i.O; throw $Err("EClassCast","Cannot cast interface of \""+i.O.ClassType.$ClassName+"\" to class \""+c.$ClassName+"\""+z) })js",
     u"$Is,$Err"},
    {u"$Peek",
     uR"js(function $Peek(a,z) { var n=a.length; if (n>0) return a[n-1]; throw $Err("EScriptError","Upper bound exceeded! Index 0"+z) })js",
     u"$Err"},
    {u"$Pop",
     uR"js(function $Pop(a,z) { if (a.length>0) return a.pop(); throw $Err("EScriptError","Upper bound exceeded! Index 0"+z) })js",
     u"$Err"},
    {u"$Pusha",
     uR"js(if (!Array.prototype.pusha) Object.defineProperty(Array.prototype,"pusha",{value:function (e) { this.push.apply(this,e); return this },writable:true,configurable:true}))js",
     u""},
    {u"$Idx",
     uR"js(function $Idx(i,l,h,z) { if (i<l) throw $Err("EScriptError","Lower bound exceeded! Index "+i.toString()+z); if (i>h) throw $Err("EScriptError","Upper bound exceeded! Index "+i.toString()+z); return i-l })js",
     u"$Err"},
    {u"$DIdxR", uR"js(function $DIdxR(a,i,z) { $DIdx(a,i,z); return a[i] })js", u"$DIdx"},
    {u"$DIdxW", uR"js(function $DIdxW(a,i,v,z) { $DIdx(a,i,z); a[i]=v })js", u"$DIdx"},
    {u"$DIdxAdd", uR"js(function $DIdxAdd(a,i,v,z) { $DIdx(a,i,z); return a[i]+=v })js", u"$DIdx"},
    {u"$DIdxMinus", uR"js(function $DIdxMinus(a,i,v,z) { $DIdx(a,i,z); return a[i]-=v })js", u"$DIdx"},
    {u"$DIdxMult", uR"js(function $DIdxMult(a,i,v,z) { $DIdx(a,i,z); a[i]*=v })js", u"$DIdx"},
    {u"$DIdxDiv", uR"js(function $DIdxDiv(a,i,v,z) { $DIdx(a,i,z); a[i]/=v })js", u"$DIdx"},
    // One shape with the accessors on the prototype: engines inline them and
    // drop the object, where a literal with getter closures costs three
    // allocations a reference.
    {u"$Ref",
     uR"js(var $RefC=function (o,k) { this.o=o; this.k=k }; Object.defineProperty($RefC.prototype,"v",{get:function () { return this.o[this.k] },set:function (x) { this.o[this.k]=x }}); function $Ref(o,k) { return new $RefC(o,k) })js",
     u""},
    {u"$RefIdx", uR"js(function $RefIdx(a,i,z) { $DIdx(a,i,z); return $Ref(a,i) })js", u"$DIdx,$Ref"},
    {u"$DIdx",
     uR"js(function $DIdx(a,i,z) { if (i<0) throw $Err("EScriptError","Lower bound exceeded! Index "+i.toString()+z); if (i>=a.length) throw $Err("EScriptError","Upper bound exceeded! Index "+i.toString()+z) })js",
     u"$Err"},
    {u"$SIdx", uR"js(function $SIdx(s,i,z) { $SChk(s,i,z); return s.charAt(i-1) })js", u"$SChk"},
    {u"$SCodeIdx", uR"js(function $SCodeIdx(s,i,z) { $SChk(s,i,z); return s.charCodeAt(i-1) })js", u"$SChk"},
    {u"$SChk",
     uR"js(function $SChk(s,i,z) { if (i<1) throw $Err("EScriptError","Lower bound exceeded! Index "+i.toString()+(z||"")); if (i>s.length) throw $Err("EScriptError","Upper bound exceeded! Index "+i.toString()+(z||"")) })js",
     u"$Err"},
    {u"$IndexOfRecord",
     uR"js(function $IndexOfRecord(a,i,f) { var j=JSON.stringify(i); for (var k=f;k<a.length;k++) if (JSON.stringify(a[k])==j) return k; return -1 })js",
     u""},
    {u"$RemoveRecord",
     uR"js(function $RemoveRecord(a,i,f) { var n=$IndexOfRecord(a,i,f); if (n>=0) a.splice(n,1); return n })js",
     u"$IndexOfRecord"},
    {u"$Remove", uR"js(function $Remove(a,i,f) { var n=a.indexOf(i,f); if (n>=0) a.splice(n,1); return n })js", u""},
    {u"$StrSet",
     uR"js(function $StrSet(s,i,c,z) { $SChk(s,i,z); if (z!==undefined&&c.length!==1) throw $Err("EScriptError","Input data of invalid size: "+c.length.toString()+" instead of 1"+z); return s.substring(0,i-1)+c+s.substring(i) })js", u"$SChk,$Err"},
    {u"$StrSetF", uR"js(function $StrSetF(o,f,i,c,z) { o[f]=$StrSet(o[f],i,c,z) })js", u"$StrSet"},
    // One method value per object and method, so that two of them compare equal.
    {u"$Bound",
     uR"js(function $Bound(i,f,b) { if ((i===null)||((typeof i!=="object")&&(typeof i!=="function"))) return b(i,f); if (!i.$Bounds) Object.defineProperty(i,"$Bounds",{value:new Map()}); var r=i.$Bounds.get(f); if (!r) { r=b(i,f); i.$Bounds.set(f,r) } return r })js",
     u""},
    {u"$Event",
     uR"js(function $Event(i,f) { return $Bound(i,f,function (li,lf) { return function() { var a=Array.prototype.slice.call(arguments); if (li&&li[li.$K]===$DM) $Destroyed(""); a.unshift(li); return lf.apply(li,a) } }) })js",
     u"$Bound,$Destroyed,$DM"},
    {u"$Event0", uR"js(function $Event0(i,f) { return $Bound(i,f,function (li,lf) { return function() { if (li&&li[li.$K]===$DM) $Destroyed(""); return lf.call(li,li) } }) })js", u"$Bound,$Destroyed,$DM"},
    {u"$Event1", uR"js(function $Event1(i,f) { return $Bound(i,f,function (li,lf) { return function(a) { if (li&&li[li.$K]===$DM) $Destroyed(""); return lf.call(li,li,a) } }) })js", u"$Bound,$Destroyed,$DM"},
    {u"$Event2", uR"js(function $Event2(i,f) { return $Bound(i,f,function (li,lf) { return function(a,b) { if (li&&li[li.$K]===$DM) $Destroyed(""); return lf.call(li,li,a,b) } }) })js", u"$Bound,$Destroyed,$DM"},
    {u"$Event3",
     uR"js(function $Event3(i,f) { return $Bound(i,f,function (li,lf) { return function(a,b,c) { if (li&&li[li.$K]===$DM) $Destroyed(""); return lf.call(li,li,a,b,c) } }) })js", u"$Bound,$Destroyed,$DM"},
    {u"$OrdS", uR"js(function $OrdS(s) { return s.length?$uniCharCodeAt(s,0):0 })js", u"$uniCharCodeAt"},
    {u"$Ord",
     uR"js(function $Ord(s,z) { switch (Object.prototype.toString.call(s)) { case "[object Number]": return parseInt(s); case "[object Boolean]": return s?1:0; case "[object String]": return s.length?s.charCodeAt(0):0 } throw $Err("EScriptError","Not an ordinal! "+z) })js",
     u"$Err"},
    {u"$EnumToName", uR"js(function $EnumToName(e,v) { var n=e[v]; return (n===undefined)?"?":n })js", u""},
    {u"$EnumToOrd",
     uR"js(function $EnumToOrd(e,n,d) { if (!e.$) { e.$={}; for (var k in e) if (k!="$") e.$[e[k]]=Number(k) } var v=e.$[n]; return (v===undefined)?d:v })js",
     u""},
    {u"$uniCharAt", u"", u"!unicharat_js"},
    {u"$uniCharCodeAt", u"", u"!unicharcodeat_js"},
    {u"$Div", uR"js(function $Div(a,b) { var r=a/b; return (r>=0)?Math.floor(r):Math.ceil(r) })js", u""},
    // Bit operators on 64-bit integers held in numbers: exact within 2^53.
    // Shift counts take their low six bits, as the interpreter's do.
    {u"$Shl",
     uR"js(function $Shl(a,n) { var r=a*Math.pow(2,n&63); if (r>=-9223372036854775808&&r<9223372036854775808) return r; r%=18446744073709551616; return (r>=9223372036854775808)?r-18446744073709551616:(r<-9223372036854775808)?r+18446744073709551616:r })js",
     u""},
    {u"$Shr",
     uR"js(function $Shr(a,n) { n&=63; if (n==0) return a; if (n<32&&a>0&&a<=4294967295) return a>>>n; var p=Math.pow(2,n); return (a>=0)?Math.floor(a/p):Math.pow(2,64-n)+Math.floor(a/p) })js",
     u""},
    {u"$Sar",
     uR"js(function $Sar(a,n) { if (n>63) return (a<0)?-1:0; if (n<0) { n&=63; if (n==0) return (a<0)?-1:a } return Math.floor(a/Math.pow(2,n)) })js",
     u""},
    {u"$And",
     uR"js(function $And(a,b) { return ((a|0)===a&&(b|0)===b)?a&b:(Math.floor(a/4294967296)&Math.floor(b/4294967296))*4294967296+((a&b)>>>0) })js",
     u""},
    {u"$Or",
     uR"js(function $Or(a,b) { return ((a|0)===a&&(b|0)===b)?a|b:(Math.floor(a/4294967296)|Math.floor(b/4294967296))*4294967296+((a|b)>>>0) })js",
     u""},
    {u"$Xor",
     uR"js(function $Xor(a,b) { return ((a|0)===a&&(b|0)===b)?a^b:(Math.floor(a/4294967296)^Math.floor(b/4294967296))*4294967296+((a^b)>>>0) })js",
     u""},
    // Integer division and modulo by a divisor that may be zero.
    {u"$DivChk", uR"js(function $DivChk(a,b,z) { if (b===0) $DivZero(z); var r=a/b; return (r>=0)?Math.floor(r):Math.ceil(r) })js",
     u"$DivZero"},
    {u"$ModChk", uR"js(function $ModChk(a,b,z) { if (b===0) $DivZero(z); return a%b })js", u"$DivZero"},
    {u"$DivZero", uR"js(function $DivZero(z) { throw $Err("EDivByZero","Division by zero"+z) })js", u"$Err"},
    // The interpreter's bound on the length of a text.
    {u"stringRepeat", u"", u"!stringRepeat_js"},
    {u"$StrLimit",
     uR"js(function $StrLimit(n,z) { if (n>268435456) throw $Err("EStringLengthError","String length "+n.toString()+" exceeds the limit of 268435456"+z) })js",
     u"$Err"},
    {u"$Sign", uR"js(function $Sign(v) { return (v>0)?1:(v<0)?-1:0 })js", u""},
    {u"$GetName",
     uR"js(function $GetName(f) { var m=/function\s*([^\s(]+)/.exec(f.constructor.toString()); return m?m[1]:undefined })js",
     u""},
    {u"$Extend",
     uR"js(function $Extend(b,s,p) { function F() {} F.prototype=b.prototype; s.prototype=new F(); s.prototype.constructor=s; for (var n in p) if (p.hasOwnProperty(n)) s.prototype[n]=p[n] })js",
     u""},
    {u"_", uR"js(function _(s) { return s })js", u""},
    {u"$SetInc",
     uR"js(function $SetInc(s,v,m,n) { v-=m; if (v>=0&&v<n) s[v>>5]|=1<<(v&31) })js", u""},
    {u"$SetExc",
     uR"js(function $SetExc(s,v,m,n) { v-=m; if (v>=0&&v<n) s[v>>5]&=~(1<<(v&31)) })js", u""},
    {u"$SetIn",
     uR"js(function $SetIn(s,v,m,n) { v-=m; return (v>=0&&v<n)?(s[v>>5]&(1<<(v&31)))!=0:false })js", u""},
    // A destroyed instance keeps its shape and gets the mark in the slot its
    // prototype's $K names, which the checks read: deleting the fields or
    // defining a hidden mark would turn every freed instance into a slow
    // dictionary object. Where that slot is a field, no code reads the field
    // again: every use of a destroyed instance fails.
    {u"TObject",
     uR"js(var TObject={
	$ClassName: "TObject",
	$Parent: null,
	ClassName: function (s) { return s.$ClassName },
	ClassType: function (s) { return s },
	ClassParent: function (s) { return s.$Parent },
	$Init: function (s) {},
	Create: function (s) { return s },
	Destroy: function (s) {},
	Destroy$: function (s) { try { s.ClassType.Destroy(s) } catch (e) { s[s.$K]=$DM; throw e } s[s.$K]=$DM },
	Free: function (s) { if (s!==null) { try { s.ClassType.Destroy(s) } catch (e) { s[s.$K]=$DM; throw e } s[s.$K]=$DM } }
})js",
     u"$New,$DM"},
    {u"Exception",
     uR"js(var Exception={
	$ClassName: "Exception",
	$Parent: TObject,
	$Init: function (s) { s.FMessage="" },
	Create: function (s,Msg) { s.FMessage=Msg; return s },
	StackTrace: function (s) { return "" },
	Destroy: TObject.Destroy,
	Destroy$: TObject.Destroy$
})js",
     u"TObject"},
    // The call stack of an exception, taken from the engine's stack when it
    // is made (and when it is raised, for the host's report) and mapped back
    // to the script through the table $CallSites after the program.
    {u"$CallStack",
     uR"js(var $CS=null;
function $CSCapture() { var n=Error.stackTraceLimit; Error.stackTraceLimit=2000; var e=new Error(); Error.stackTraceLimit=n; return e }
function $CSFrames(e) {
	var s=String((e&&e.stack)||"").split("\n"), r=[], i, m;
	for (i=0;i<s.length;i++) {
		m=/^(.*):(\d+):(\d+)\)?$/.exec(s[i]);
		if (m) r.push({f:m[1].replace(/^\s*at (?:.*? \()?/,"").replace(/^.*@/,""),l:+m[2],c:+m[3]});
	}
	return r
}
function $CSLoad() {
	if ($CS) return $CS;
	var d=$CallSites(), f=$CSFrames(d[0])[0]||{f:"",l:d[1]}, p={}, q={}, i;
	for (i=0;i<d[3].length;i+=3) p[d[3][i]+":"+d[3][i+1]]=d[3][i+2];
	for (i=0;i<d[7].length;i+=3) q[d[7][i]+":"+d[7][i+1]]=d[7][i+2];
	return $CS={F:f.f,D:f.l-d[1],E:d[1],N:d[2],P:p,Q:q,C:d[4],R:d[5],S:d[6]}
}
function $CSOwn(e) {
	var t=$CSLoad(), a=$CSFrames(e), r=[], i, l;
	for (i=0;i<a.length;i++) {
		if (a[i].f!==t.F) continue;
		l=a[i].l-t.D;
		if (l>=t.E||l<t.S[0]||(l==t.S[0]&&a[i].c<t.S[1])) continue;
		r.push({l:l,c:a[i].c});
	}
	return r
}
function $CSIn(a,p) {
	var b=-1, i;
	for (i=0;i<a.length;i+=5)
		if ((p.l>a[i]||(p.l==a[i]&&p.c>=a[i+1]))&&(p.l<a[i+2]||(p.l==a[i+2]&&p.c<=a[i+3]))&&(b<0||a[i]>a[b]||(a[i]==a[b]&&a[i+1]>=a[b+1]))) b=i;
	return (b<0)?-1:a[b+4]
}
function $CSCalls(f,k,r) {
	var t=$CSLoad(), n;
	// A call back from Map or Sort counts when the routine's frame is there.
	for (;k<f.length;k++) { n=t.P[f[k].l+":"+f[k].c]; if (n===undefined&&k>0) n=t.Q[f[k].l+":"+f[k].c]; if (n!==undefined) r.push(t.N[n]) }
	return r
}
function $CSUncaught(e) { return $CSCalls($CSOwn(e.$Rs||e.$St),0,[]) }
function $CSTrace(s) {
	var t=$CSLoad(), f=$CSOwn(s.$St), r=[], k=0, c=s.ClassType, n, m, j=-1;
	if (c.$ClassName=="EDelphi") {
		// A division by zero names where it happened; the script's own
		// errors list the calls only.
		m=/ \[line: \d+[^\]]*\]$/.exec(s.FMessage);
		if (m&&f.length&&s.FExceptionClass=="EDivByZero") { n=$CSIn(t.R,f[0]); r.push(((n<0)?"":t.N[n])+m[0]); k=1 }
	} else {
		for (n=(c.$F&&c.$F.$S)?1:0;c&&c!==Exception;c=c.$Parent) n++;
		for (k=0;k<=n&&k<f.length;k++) { m=$CSIn(t.C,f[k]); if (m>=0) { r.push(t.N[m]); j=k; break } }
		k=j+1;
	}
	return $CSCalls(f,k,r).join("\r\n")
}
Exception.$Init=function (s) { s.FMessage=""; s.$St=$CSCapture() };
Exception.StackTrace=function (s) { return $CSTrace(s) })js",
     u"Exception"},
    {u"$Raise", uR"js(function $Raise(o,z) { if (o&&o.ClassType) { o.$Rs=$CSCapture(); o.$Rz=z } return o })js",
     u"$CallStack"},
    {u"EDelphi",
     uR"js(var EDelphi={
	$ClassName: "EDelphi",
	$Parent: Exception,
	$Init: function (s) { Exception.$Init(s); s.FExceptionClass="" },
	Create: function (s,Cls,Msg) { s.FExceptionClass=Cls; s.FMessage=Msg; return s }
})js",
     u"Exception"},
    {u"RTTIPropertyAttribute",
     uR"js(var RTTIPropertyAttribute={
	$ClassName: "RTTIPropertyAttribute",
	$Parent: TCustomAttribute,
	$Init: function ($) { TCustomAttribute.$Init($) },
	Name: function (s) { return s.N },
	Typ: function (s) { return s.T },
	Capabilities: function (s) { return s.C },
	Getter: function (s,h,z) { return s.G($RTTIObject(h,s.O,"RTTIPropertyAttribute.Getter",z)) },
	Setter: function (s,h,v,z) { s.S($RTTIObject(h,s.O,"RTTIPropertyAttribute.Setter",z),v); return "" }
})js",
     u"TObject,$RTTIObject"},
    {u"RTTIMethodAttribute",
     uR"js(var RTTIMethodAttribute={
	$ClassName: "RTTIMethodAttribute",
	$Parent: TCustomAttribute,
	$Init: function ($) { TCustomAttribute.$Init($) },
	Name: function (s) { return s.N },
	Typ: function (s) { return s.T || {ID:0} },
	Info: function (s) { return s.I },
	VMTIndex: function (s) { return (s.V === undefined) ? -1 : s.V },
	Call: function (s,i,a,z) { if (!(s.I&4)) i=(s.I&8)?$RTTIClass(i,s.O,"RTTIMethodAttribute.Call",z):$RTTIObject(i,s.O,"RTTIMethodAttribute.Call",z); var r=(s.I&4)?a.slice(0):[i].concat(a); return s.F.apply(i,r) }
})js",
     u"TObject,$RTTIObject,$RTTIClass"},
    // The object or class a call through run-time type information is given,
    // checked as the interpreter checks it (o is the class the member is of).
    {u"$RTTIObject",
     uR"js(function $RTTIObject(h,o,n,z) { var e=null; if ((h===null)||(typeof h!=="object")||!h.ClassType||h.$ClassName) e="Object expected"; else if (h[h.$K]===$DM) e="Object already destroyed"; else if (o&&!$Inh(h.ClassType,o)) e="Object of class \""+o.$ClassName+"\" expected"; if (e) throw $Err("EScriptError",e+" in "+n+z); return h })js",
     u"$Inh,$Err,$DM"},
    {u"$RTTIClass",
     uR"js(function $RTTIClass(h,o,n,z) { if ((h!==null)&&(typeof h==="object")&&h.ClassType&&!h.$ClassName) return $RTTIObject(h,o,n,z).ClassType; var e=null; if ((typeof h==="number")||(h===null)) e="Invalid class reference"; else if ((typeof h!=="object")||!h.$ClassName) e="Class reference expected"; else if (o&&!$Inh(h,o)) e="Class \""+o.$ClassName+"\" expected"; if (e) throw $Err("EScriptError",e+" in "+n+z); return h })js",
     u"$RTTIObject"},
    {u"TypeOf", uR"js(function TypeOf(c) { return {ID:c} })js", u""},
    {u"RTTIRawAttributes",
     uR"js(function RTTIRawAttributes() { if (!$RTTI.$Done) { $RTTI.forEach(function (e) { if (typeof e.A == "function") e.A=e.A() }); $RTTI.$Done=true } return $RTTI })js",
     u""},
    {u"SameRTTITypeInfo", uR"js(function SameRTTITypeInfo(a,b) { return (a.ID||0)===(b.ID||0) })js", u""},
    {u"TRTTITypeInfo.Name",
     uR"js(function TRTTITypeInfo$Name(s) { var i=s.ID; if (!i) return ""; if (typeof i=="string") return i; return i.$ClassName||$GetName(i)||"" })js",
     u"$GetName"},
    {u"EAssertionFailed",
     uR"js(var EAssertionFailed={
	$ClassName: "EAssertionFailed",
	$Parent: Exception,
	$Init: function (s) { Exception.$Init(s) }
})js",
     u"Exception"},
    // Intrinsic functions.
    // Print and PrintLn of a page or a Node.js program: the standard output
    // where there is one, else the console, a line at a time.
    {u"Print", uR"js(function Print(s) { $Out($VarText(s),false) })js", u"$Out,$VarText"},
    {u"PrintLn", uR"js(function PrintLn(s) { $Out($VarText(s),true) })js", u"$Out,$VarText"},
    // The dialogs of the interpreter's host: the page's own, or the standard
    // output and the default answer where there is no window.
    {u"ShowMessage", uR"js(function ShowMessage(s) { if (typeof alert==="function") alert(s); else $Out(s,true) })js",
     u"$Out"},
    {u"InputBox",
     uR"js(function InputBox(c,p,d) { var r=(typeof prompt==="function")?prompt(p,d):null; return (r===null||r===undefined)?d:r })js",
     u""},
    {u"$Out",
     uR"js(var $OutLine=""; function $Out(t,n) { if (typeof process!=="undefined"&&process.stdout&&process.stdout.write) process.stdout.write(n?t+"\n":t); else if (n) { console.log($OutLine+t); $OutLine="" } else $OutLine+=t })js",
     u""},
    {u"BoolToStr", uR"js(function BoolToStr(b) { return b?"True":"False" })js", u""},
    {u"Chr",
     uR"js(function Chr(c,z) { if (c<=0xFFFF) { if (c<0) $BadCodePoint(c,z); return String.fromCharCode(c) } if (c>0x10FFFF) $BadCodePoint(c,z); c-=0x10000; return String.fromCharCode(0xD800+(c>>10))+String.fromCharCode(0xDC00+(c&0x3FF)) })js",
     u"$BadCodePoint"},
    {u"$BadCodePoint",
     uR"js(function $BadCodePoint(c,z) { throw $Err("EChrConvertError","Invalid codepoint: "+c.toString()+z) })js", u"$Err"},
    {u"IntToStr", uR"js(function IntToStr(i) { return i.toString() })js", u""},
    {u"LowerCase", uR"js(function LowerCase(s) { return s.toLowerCase() })js", u""},
    {u"UpperCase", uR"js(function UpperCase(s) { return s.toUpperCase() })js", u""},
    {u"AnsiLowerCase", uR"js(function AnsiLowerCase(s) { return s.toLocaleLowerCase() })js", u""},
    {u"AnsiUpperCase", uR"js(function AnsiUpperCase(s) { return s.toLocaleUpperCase() })js", u""},
    {u"RevPos", uR"js(function RevPos(a,b) { return (a=="")?0:(b.lastIndexOf(a)+1) })js", u""},
    {u"Trim$_String_", uR"js(function Trim$_String_(s) { return s.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g,"") })js", u""},
    {u"TrimLeft", uR"js(function TrimLeft(s) { return s.replace(/^[\x00-\x20]+/,"") })js", u""},
    {u"TrimRight", uR"js(function TrimRight(s) { return s.replace(/[\x00-\x20]+$/,"") })js", u""},
    {u"SameText", uR"js(function SameText(a,b) { return a.toUpperCase()==b.toUpperCase() })js", u""},
    {u"StringOfString", uR"js(function StringOfString(s,n,z) { $StrLimit(s.length*n,z); return stringRepeat(s,n) })js",
     u"stringRepeat,$StrLimit"},
    {u"DupeString", uR"js(function DupeString(s,n,z) { $StrLimit(s.length*n,z); return stringRepeat(s,n) })js",
     u"stringRepeat,$StrLimit"},
    {u"StrJoin", uR"js(function StrJoin(a,d) { return a.join(d) })js", u""},
    {u"ReverseString", uR"js(function ReverseString(s) { return s.split("").reverse().join("") })js", u""},
    {u"LeftStr", uR"js(function LeftStr(s,n) { return s.substr(0,n) })js", u""},
    {u"StrBeginsWith", uR"js(function StrBeginsWith(s,b) { return s.substr(0,b.length)==b })js", u""},
    {u"StrEndsWith", uR"js(function StrEndsWith(s,e) { return s.substr(s.length-e.length)==e })js", u""},
    {u"StrContains", uR"js(function StrContains(s,b) { return s.indexOf(b)>=0 })js", u""},
    {u"Odd", uR"js(function Odd(v) { return (v&1)!=0 })js", u""},
    {u"Trunc",
     uR"js(function Trunc(v,z) { if (!(v>=-9223372036854775808&&v<9223372036854775808)) throw $Err("EMathError","Invalid floating point operation"+z); return (v>=0)?Math.floor(v):Math.ceil(v) })js",
     u"$Err"},
    {u"Floor", uR"js(function Floor(v) { return Math.floor(v) })js", u""},
    {u"Ceil", uR"js(function Ceil(v) { return Math.ceil(v) })js", u""},
    {u"Frac", uR"js(function Frac(v) { return v-((v>=0)?Math.floor(v):Math.ceil(v)) })js", u""},
    {u"Int", uR"js(function Int(v) { return (v>=0)?Math.floor(v):Math.ceil(v) })js", u""},
    {u"Sqrt", u"var Sqrt = Math.sqrt", u""},
    {u"Sqr$_Integer_", uR"js(function Sqr$_Integer_(v) { return v*v })js", u""},
    {u"Sqr$_Float_", uR"js(function Sqr$_Float_(v) { return v*v })js", u""},
    {u"Exp", u"var Exp = Math.exp", u""},
    {u"Ln", u"var Ln = Math.log", u""},
    {u"Sin", u"var Sin = Math.sin", u""},
    {u"Cos", u"var Cos = Math.cos", u""},
    {u"Tan", u"var Tan = Math.tan", u""},
    {u"ArcTan", u"var ArcTan = Math.atan", u""},
    {u"Power", u"var Power = Math.pow", u""},
    {u"IntPower", u"var IntPower = Math.pow", u""},
    {u"Pi", uR"js(function Pi() { return Math.PI })js", u""},
    {u"Max$_Integer_Integer_", u"var Max$_Integer_Integer_ = Math.max", u""},
    {u"Max$_Float_Float_", u"var Max$_Float_Float_ = Math.max", u""},
    {u"Min$_Integer_Integer_", u"var Min$_Integer_Integer_ = Math.min", u""},
    {u"Min$_Float_Float_", u"var Min$_Float_Float_ = Math.min", u""},
    {u"MaxInt", u"var MaxInt = Math.max", u""},
    {u"MinInt", u"var MinInt = Math.min", u""},
    {u"Sign$_Float_", u"var Sign$_Float_ = $Sign", u"$Sign"},
    {u"Sign$_Integer_", u"var Sign$_Integer_ = $Sign", u"$Sign"},
    {u"Unsigned32", uR"js(function Unsigned32(v) { return v>>>0 })js", u""},
    {u"Factorial",
     uR"js(function Factorial(i) { var r=1; while (i>1) { r*=i; i-- } return r })js", u""},
    {u"Gcd", uR"js(function Gcd(a,b) { var r; while (b!=0) { r=a%b; a=b; b=r } return a })js", u""},
    {u"Lcm", uR"js(function Lcm(a,b) { var g=Gcd(a,b); return (g!=0)?$Div(a*b,g):0 })js", u"Gcd,$Div"},
    {u"LeastFactor",
     uR"js(function LeastFactor(n) { if (n<=1) return (n==1)?1:0; if (n%2==0) return 2; if (n%3==0) return 3; if (n%5==0) return 5; var m=Math.sqrt(n); for (var i=7;i<=m;i+=30) { if (n%i==0) return i; if (n%(i+4)==0) return i+4; if (n%(i+6)==0) return i+6; if (n%(i+10)==0) return i+10; if (n%(i+12)==0) return i+12; if (n%(i+16)==0) return i+16; if (n%(i+22)==0) return i+22; if (n%(i+24)==0) return i+24 } return n })js",
     u""},
    {u"IsPrime", uR"js(function IsPrime(n) { return (n>1)&&(LeastFactor(n)==n) })js", u"LeastFactor"},
    {u"DivMod",
     uR"js(function DivMod(a,b,d,m,z) { d.v=$DivChk(a,b,z); m.v=a%b })js", u"$DivChk"},
    {u"Delete",
     uR"js(function Delete(s,i,n) { var v=s.v; if ((i<=0)||(i>v.length)||(n<=0)) return; s.v=v.substr(0,i-1)+v.substr(i+n-1) })js",
     u""},
    {u"Insert",
     uR"js(function Insert(s,d,i) { var v=d.v; if (s=="") return; if (i<1) i=1; if (i>v.length) i=v.length+1; d.v=v.substr(0,i-1)+s+v.substr(i-1) })js",
     u""},
    {u"SetLength",
     uR"js(function SetLength(s,n) { var v=s.v; if (n<0) n=0; if (v.length>n) v=v.substring(0,n); else while (v.length<n) v+=" "; s.v=v })js",
     u""},
    {u"StrReplace", uR"js(function StrReplace(s,o,n) { return (o=="")?s:s.split(o).join(n) })js", u""},
    {u"StrAfter",
     uR"js(function StrAfter(s,d) { if (d=="") return ""; var p=s.indexOf(d); return (p<0)?"":s.substr(p+d.length) })js", u""},
    {u"StrBefore",
     uR"js(function StrBefore(s,d) { if (d=="") return s; var p=s.indexOf(d); return (p<0)?s:s.substr(0,p) })js", u""},
    {u"StrDeleteRight", uR"js(function StrDeleteRight(s,n) { return s.substr(0,s.length-n) })js", u""},
    {u"CharAt", uR"js(function CharAt(s,i) { return s.charAt(i-1) })js", u""},
    {u"VarIsNull", uR"js(function VarIsNull(v) { return v===null })js", u""},
    {u"VarIsEmpty", uR"js(function VarIsEmpty(v) { return v===undefined })js", u""},
};

// Larger files the snippets above load before themselves.
const TJSRTLResource cResources[] = {
    {u"UNICHARAT_JS",
     uR"js(function $uniCharAt(str, idx) {
	var c = str.charCodeAt(idx);
	if (0xD800 <= c && c <= 0xDBFF) return str.substr(idx, 2);
	if (0xDC00 <= c && c <= 0xDFFF) return null;
	return str.charAt(idx);
}
)js"},
    {u"UNICHARCODEAT_JS",
     uR"js(function $uniCharCodeAt(str, idx) {
	var c = str.charCodeAt(idx);
	if (0xD800 <= c && c <= 0xDBFF) {
		if (idx + 1 >= str.length) return c;
		var l = str.charCodeAt(idx + 1);
		return ((c - 0xD800) * 0x400) + (l - 0xDC00) + 0x10000;
	}
	if (0xDC00 <= c && c <= 0xDFFF) return -1;
	return c;
}
)js"},
    {u"STRINGREPEAT_JS",
     uR"js(function stringRepeat(s, n) {
	if (n < 1) return "";
	var r = "";
	while (n > 0) {
		if (n & 1) r += s;
		n >>= 1;
		s += s;
	}
	return r;
}
)js"},
};

// Names that would hide JavaScript globals, and renamed intrinsics.
const std::pair<const char16_t*, const char16_t*> cRenamed[] = {
    {u"Date", u"$Date"},
    {u"NaN", u"$NaN"},
    {u"Infinity", u"$Infinity"},
    {u"DateToWeekNumber", u"WeekNumber"},
    {u"DateToYearOfWeek", u"YearOfWeek"},
};

// Changes the letters a to z and leaves other characters alone, so the result does not depend on a
// locale. The keys of the inline table and the names given to JSRTLResource both pass through
// here, which makes those lookups ignore case: "unicharat_js" matches the resource UNICHARAT_JS,
// and "Max$_Float_Float_" is stored as "MAX$_FLOAT_FLOAT_".
UnicodeString AsciiUpper(const UnicodeString& s) {
    std::u16string r(s.view());
    for (char16_t& c : r)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return UnicodeString(r);
}

} // namespace

namespace {

// The checks made for one hierarchy's destroyed mark: "$Check_Left" reads the
// mark where the instances of that hierarchy keep it, field Left (key "$DM":
// the slot of its own), so each check sees the shapes of one hierarchy only.
struct TKeyedCheckRow {
    // These strings own the text that Row points into. They must not be changed once Row is
    // filled, because a change could move their buffers and leave the pointers dangling.
    std::u16string Name, Code, Dependency;
    // Has the same form as the rows of the fixed table, so a caller of FindJSRTLDependency need
    // not know whether a row was built on demand.
    TJSRTLDependency Row;
};

// Builds the row for a name made of a known prefix and a key, or gives null when no prefix fits.
// For "$Check_Left" the prefix picks the first template, the key is Left, and the code starts with
// "function $Check_Left(i,z)" and tests i.Left against $DM. A row is built on the first request
// and reused afterwards, so repeated lookups of one name return the same pointer.
const TJSRTLDependency* KeyedCheckRow(const UnicodeString& name) {
    // In the templates the at-sign stands for the whole function name and the hash for the access
    // to the mark, so neither character can be used for something else in this code. The null and
    // undefined tests come before the access because reading a property of either one throws a
    // TypeError in JavaScript. The forms that end an object set the mark even when the destructor
    // throws, and the error still goes on to the caller.
    static const std::pair<std::u16string_view, std::u16string_view> cForms[] = {
        {u"$Check_", u"function @(i,z) { if (i!==null&&i!==void 0&&i#!==$DM) return i; $CheckFail(i,z) }"},
        {u"$Live_", u"function @(i,z) { if (i!==null&&i!==void 0&&i#===$DM) $Destroyed(z); return i }"},
        {u"$Free_",
         u"function @(s) { if (s!==null) { try { s.ClassType.Destroy(s) } catch (e) { s#=$DM; throw e } s#=$DM } }"},
        {u"$Kill_", u"function @(s) { if (s!==null) s#=$DM }"},
        {u"$Dtor_",
         u"function @(f,s) { try { return (arguments.length>2)?f.apply(null,Array.prototype.slice.call(arguments,1)):f(s) } finally { if (s!==null) s#=$DM } }"},
    };
    // Matches cForms by position: entry i lists what the code of form i calls or reads. A form
    // that is added, removed or moved there needs the same change here, or its function would be
    // written without the helpers it uses. The first form, for instance, calls $CheckFail and
    // reads $DM.
    static const std::u16string_view cDependencies[] = {u"$CheckFail,$DM", u"$Destroyed,$DM", u"$DM", u"$DM",
                                                        u"$DM"};
    std::u16string_view text = name.view();
    // One past the last form means that nothing has matched yet.
    size_t form = std::size(cForms);
    // The name has to be longer than the prefix, so "$Check_" with no key is refused rather than
    // giving code with an empty field name. None of the prefixes begins another one, so at most
    // one form can match and the order of the list does not matter.
    for (size_t i = 0; i < std::size(cForms); ++i)
        if (text.size() > cForms[i].first.size() && text.substr(0, cForms[i].first.size()) == cForms[i].first) form = i;
    // The null becomes the answer of FindJSRTLDependency, which is how a caller learns that the
    // name belongs to no run-time function.
    if (form == std::size(cForms)) return nullptr;
    // The key is a field's name in the output, as the program's code writes it.
    std::u16string_view key = text.substr(cForms[form].first.size());
    // Guards the map of rows built on demand, which is shared by the whole process and changes
    // during lookups. The fixed index in FindJSRTLDependency needs no such lock, since it is
    // complete before its first use and is not changed later.
    static std::mutex guard;
    // The rows are held through pointers, so a row stays at its address when the map grows and
    // rehashes. Nothing is erased from the map, and callers may therefore keep a returned row for
    // as long as the statics live.
    static std::unordered_map<std::u16string, std::unique_ptr<TKeyedCheckRow>> made;
    // Held until the function returns, so another thread can't see a row that has an entry in the
    // map but whose text is still being put together.
    std::lock_guard<std::mutex> lock(guard);
    // Indexing the map adds an empty pointer for a new name, and the test below uses that to tell
    // a first request from a repeated one. The reference lets the new row be stored without a
    // second lookup.
    std::unique_ptr<TKeyedCheckRow>& row = made[std::u16string(text)];
    if (!row) {
        row = std::make_unique<TKeyedCheckRow>();
        row->Name = std::u16string(text);
        // The two kinds of key need different syntax. $DM is a variable that holds a symbol, or a
        // string where symbols are not available, so it goes in brackets and gives i[$DM]. Another
        // key is the name of a field as it appears in the output, so it follows a dot, as in
        // i.Left.
        std::u16string access = key == u"$DM" ? std::u16string(u"[$DM]") : u"." + std::u16string(key);
        // Copies the template one character at a time and puts in the name and the access where
        // the placeholders stand. With the name "$Kill_Left" the result is: function $Kill_Left(s)
        // { if (s!==null) s.Left=$DM }. The placeholders may occur more than once, as the hash
        // does in the $Free_ form.
        for (char16_t c : cForms[form].second) {
            if (c == u'@') row->Code.append(row->Name);
            else if (c == u'#') row->Code.append(access);
            else row->Code.push_back(c);
        }
        row->Dependency = std::u16string(cDependencies[form]);
        // The pointers are taken after the three strings have their final contents, since a later
        // append could reallocate them. The row already sits on the heap at this point; filling a
        // local row and moving it afterwards could break the pointers, because short strings may
        // keep their characters inside the object itself.
        row->Row = {row->Name.c_str(), row->Code.c_str(), row->Dependency.c_str()};
    }
    return &row->Row;
}

} // namespace

// Looks in an index of the library rows and the rows of cRTL first and tries the keyed checks when
// that fails. Names are matched with their case, because they are also the names of the functions
// in the JavaScript output. The result points to a shared row that the caller doesn't own, or is
// null for an unknown name.
const TJSRTLDependency* FindJSRTLDependency(const UnicodeString& name) {
    // Built on the first call and kept for later ones. The language lets one thread run the
    // initializer of a local static while others wait for it, so two first calls at the same
    // moment still fill a single index.
    static const std::unordered_map<UnicodeString, const TJSRTLDependency*> index = [] {
        std::unordered_map<UnicodeString, const TJSRTLDependency*> m;
        // emplace leaves an existing entry as it is, so the order of the two loops decides between
        // equal names: a library row is entered first and wins over a row of cRTL with the same
        // name. Swapping the loops would turn that round. Within cRTL the earlier row wins for the
        // same reason.
        for (int32_t i = 0; i < JSRTLLibraryRowCount(); ++i)
            m.emplace(UnicodeString(JSRTLLibraryRowAt(i).Name), &JSRTLLibraryRowAt(i));
        for (const TJSRTLDependency& row : cRTL) m.emplace(UnicodeString(row.Name), &row);
        return m;
    }();
    auto it = index.find(name);
    // "$Check" has a row in the table and is found in the index, while "$Check_Left" has none and
    // goes on to KeyedCheckRow. Since the index comes first, a fixed row could replace a keyed
    // form under the same name.
    return it == index.end() ? KeyedCheckRow(name) : it->second;
}

// Counts the rows of cRTL. Library rows and keyed checks are not included, so a walk from 0 to
// this count does not meet each name that FindJSRTLDependency can answer.
int32_t JSRTLDependencyCount() { return static_cast<int32_t>(std::size(cRTL)); }
// The index is not checked; it has to be at least 0 and below JSRTLDependencyCount().
const TJSRTLDependency& JSRTLDependencyAt(int32_t i) { return cRTL[i]; }

// Finds the source text behind a dependency such as "!stringRepeat_js". The exclamation mark has
// to be removed by then, because the names in cResources have none. The texts here are searched
// before those of the library, so a text here takes precedence over a library text of the same
// name.
UnicodeString JSRTLResource(const UnicodeString& name) {
    UnicodeString upper = AsciiUpper(name);
    // The names in cResources have to be written in capitals, since the name asked for has been
    // changed to capitals and the comparison itself is exact.
    for (const TJSRTLResource& r : cResources)
        if (upper == r.Name) return UnicodeString(r.Code);
    if (const char16_t* code = JSRTLLibraryResource(upper)) return UnicodeString(code);
    // A missing resource stops code generation, as the output would otherwise call a function that
    // was not written. The message shows the name as the caller gave it, not in capitals.
    throw ECodeGenException(u"JavaScript run-time resource not found: " + name);
}

// Gives the name that an intrinsic has in the output. Date becomes $Date, so that a function
// written under that name does not hide the global Date object, and a name that is not in the list
// comes back unchanged. The inline table is searched with the name before this change, which is
// why its keys are NaN and Infinity without the dollar sign.
UnicodeString JSRTLRenamed(const UnicodeString& name) {
    for (auto& [from, to] : cRenamed)
        if (FastSameText(name, from)) return to;
    return name;
}

// Makes a name that tells overloads apart by their parameter types, each followed by an
// underscore. An overloaded Max of two Integer parameters becomes "Max$_Integer_Integer_", and an
// overload of MaxInt without parameters becomes "MaxInt$_". The keys of the inline table and the
// row names in cRTL are spelled the same way, so a change to this pattern has to be made in those
// places too. A function without overloads keeps its plain name.
UnicodeString MagicFunctionName(TFuncSymbol* func) {
    if (!func->IsOverloaded()) return func->Name;
    UnicodeString name = func->QualifiedName() + u"$_";
    for (int32_t i = 0; i < func->ParamCount(); ++i) {
        // A parameter without a type adds just its underscore, so the number of underscores after
        // the dollar sign still shows the number of parameters.
        TTypeSymbol* t = func->GetParamType(i);
        name += (t ? t->Name : UnicodeString()) + u"_";
    }
    return name;
}

// ---------------------------------------------------------------------------
// Inline intrinsic calls

namespace {

// Tells WriteTemplate what a number in a template means: item n is argument n of the call, counted
// from 0. The cast is not checked, so these templates can be used for function call expressions
// and nothing else.
TExprBase* ArgOperand(TExprBase* expr, int32_t n) { return static_cast<TFuncExprBase*>(expr)->Arg(n); }

// A template over the call's arguments.
class TJSMagicTemplate : public TzodExprCodeGen {
    // Writes a call from a list of items: characters and strings are copied, and numbers stand for
    // compiled arguments. For Power the list is the text Math.pow, an opening parenthesis,
    // argument 0, a comma, argument 1 and a closing parenthesis, which gives Math.pow(x,y).
    // Whether the outer parentheses may be left out is worked out once, in the constructor, and
    // not again for each call.
    ZOD_CLASS(TJSMagicTemplate, TzodExprCodeGen)
public:
    TJSMagicTemplate(std::initializer_list<TzodTemplateItem> items, const UnicodeString& dependency = {})
        : FItems(items), FDependency(dependency) {
        // Only when the outer pair encloses the whole template: "(" a0 ")"
        // ".split(" ... ")" begins and ends with parentheses of two pairs.
        FUnwrappable = FItems.size() >= 2 && FItems.front().IsChar(u'(') && FItems.back().IsChar(u')');
        // Counts the parentheses that are open after each item. If the count falls to 0 before the
        // last item, the first parenthesis has already been closed and does not belong to the last
        // one. For Unsigned32 the count stays at 1 until the end, so the pair can go; for StrJoin
        // it reaches 0 right after argument 0, so both pairs have to stay.
        int depth = 0;
        for (size_t i = 0; i < FItems.size() && FUnwrappable; ++i) {
            const TzodTemplateItem& item = FItems[i];
            // An argument number gives an empty view, so parentheses in the compiled argument play
            // no part in the count. The view of a single character points into FItems itself and
            // not into a copy, so it stays valid while the loop below reads it.
            std::u16string_view text = item.Kind == TzodTemplateItem::tkChar ? std::u16string_view(&item.Char, 1)
                                       : item.Kind == TzodTemplateItem::tkString ? item.Text.view()
                                                                                 : std::u16string_view();
            for (char16_t c : text) {
                if (c == u'(') ++depth;
                else if (c == u')') --depth;
            }
            // The last item is left out of the test because the count is expected to reach 0
            // there. Once the flag is false the loop condition ends the walk.
            if (depth == 0 && i + 1 < FItems.size()) FUnwrappable = false;
        }
    }
    // The two numbers are the first and the last item to write, both included. A template needs at
    // least one item, since the size minus one would wrap round to a huge value for an empty list.
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        TzodExprGenericCodeGen::WriteTemplate(codeGen, expr, FItems, 0, FItems.size() - 1, false, FDependency,
                                              &ArgOperand);
    }
    // Used where the surrounding code already keeps the expression apart, so the outer parentheses
    // would be of no use. Unsigned32(v) can then be written as v>>>0. Templates whose outer
    // characters are not one pair are written in full, as CodeGen does.
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override {
        if (!FUnwrappable) {
            CodeGen(codeGen, expr);
            return;
        }
        // Starts at item 1 and stops at the last but one, which skips just the outer pair. The
        // constructor has made sure that there are at least two items and that the pair belongs
        // together.
        TzodExprGenericCodeGen::WriteTemplate(codeGen, expr, FItems, 1, FItems.size() - 2, false, FDependency,
                                              &ArgOperand);
    }

private:
    TzodTemplate FItems;
    // The name of the run-time function that the written text calls, handed to WriteTemplate along
    // with the items. The templates that use nothing but JavaScript's own functions leave it at
    // its default; those for Sign name $Sign.
    UnicodeString FDependency;
    bool FUnwrappable;
};

// The same lookup as ArgOperand, but with the type that the two hand-written generators below need
// in order to test what kind of expression the argument is.
TTypedExpr* Arg(TExprBase* expr, int32_t i) { return static_cast<TFuncExprBase*>(expr)->Arg(i); }

// Writes IntToStr as a toString call on the argument, with parentheses where JavaScript needs
// them.
class TJSIntToStrExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSIntToStrExpr, TzodExprCodeGen)
public:
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        TTypedExpr* a = Arg(expr, 0);
        // A variable, a call or a field can take the dot directly, as in x.toString(). Other
        // expressions are put in parentheses: 5.toString() is a syntax error in JavaScript,
        // because the dot is read as part of the number, and a+b.toString() would convert b alone.
        // They become (5).toString() and (a+b).toString().
        if (a->Is<TVarExpr>() || a->Is<TFuncExprBase>() || a->Is<TFieldExpr>()) codeGen->Compile(a);
        else {
            codeGen->WriteChar(u'(');
            codeGen->CompileNoWrap(a);
            codeGen->WriteChar(u')');
        }
        codeGen->WriteString(u".toString()");
    }
};

// Writes Sqr so that its argument is evaluated once when that may matter: a plain variable is
// multiplied by itself, and other arguments go to Math.pow.
class TJSSqrMagicExpr : public TzodExprCodeGen {
    ZOD_CLASS(TJSSqrMagicExpr, TzodExprCodeGen)
public:
    // Puts one more pair of parentheses round the short form, so the wrapped result for a variable
    // x is ((x*x)) and for a call f it is (Math.pow(f(),2)).
    void CodeGen(TzodCodeGen* codeGen, TExprBase* expr) override {
        codeGen->WriteChar(u'(');
        CodeGenNoWrap(codeGen, expr);
        codeGen->WriteChar(u')');
    }
    void CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) override {
        TTypedExpr* a = Arg(expr, 0);
        // Reading a variable twice has no side effect, so x*x can be written out without calling a
        // function. An argument such as a function call must not be repeated, since the call would
        // then run twice; with Math.pow it appears once in the output.
        if (a->Is<TVarExpr>()) {
            codeGen->WriteChar(u'(');
            codeGen->Compile(a);
            codeGen->WriteChar(u'*');
            codeGen->Compile(a);
            codeGen->WriteChar(u')');
        } else {
            codeGen->WriteString(u"Math.pow(");
            codeGen->CompileNoWrap(a);
            codeGen->WriteString(u",2)");
        }
    }
};

} // namespace

// Fills the table of inline forms, whose keys are the names that MagicFunctionName gives, in
// capitals. An intrinsic that has no entry here is still usable: Write then makes a normal call
// and asks for the function as a dependency. The same happens to the entries here when inlining is
// switched off, so an intrinsic needs support code under its name as well, not just an inline
// form.
TJSMagicFuncExpr::TJSMagicFuncExpr() {
    // emplace keeps the first entry for a key. If a name were listed twice below, the second
    // generator would be dropped without notice.
    auto add = [this](const char16_t* name, std::unique_ptr<TzodExprCodeGen> gen) {
        FInline.emplace(AsciiUpper(name), std::move(gen));
    };
    // Wraps a list of items in a template object, so that simple intrinsics take one line each.
    // Characters and strings are written as they stand, and numbers are argument positions counted
    // from 0.
    auto tpl = [&](const char16_t* name, std::initializer_list<TzodTemplateItem> items,
                   const UnicodeString& dependency = {}) {
        add(name, std::make_unique<TJSMagicTemplate>(items, dependency));
    };
    // Marks a text for translation and changes nothing in the output: the argument is written by
    // itself, and the parentheses go too where wrapping is not needed.
    tpl(u"_", {u'(', 0, u')'});
    tpl(u"AnsiLowerCase", {u'(', 0, u')', u".toLocaleLowerCase()"});
    tpl(u"AnsiUpperCase", {u'(', 0, u')', u".toLocaleUpperCase()"});
    tpl(u"ArcCos", {u"Math.acos", u'(', 0, u')'});
    tpl(u"ArcSin", {u"Math.asin", u'(', 0, u')'});
    tpl(u"ArcTan", {u"Math.atan", u'(', 0, u')'});
    tpl(u"ArcTan2", {u"Math.atan2", u'(', 0, u',', 1, u')'});
    tpl(u"Ceil", {u"Math.ceil", u'(', 0, u')'});
    tpl(u"Cos", {u"Math.cos", u'(', 0, u')'});
    tpl(u"Exp", {u"Math.exp", u'(', 0, u')'});
    tpl(u"Floor", {u"Math.floor", u'(', 0, u')'});
    tpl(u"Infinity", {u"Infinity"});
    tpl(u"IntPower", {u"Math.pow", u'(', 0, u',', 1, u')'});
    add(u"IntToStr", std::make_unique<TJSIntToStrExpr>());
    tpl(u"IsFinite", {u"isFinite", u'(', 0, u')'});
    tpl(u"IsNaN", {u"isNaN", u'(', 0, u')'});
    // The count becomes the second argument of substr, so LeftStr(s,3) is written as
    // (s).substr(0,3). The parentheses round the first argument let the method call apply to a
    // whole expression such as a+b.
    tpl(u"LeftStr", {u'(', 0, u')', u".substr(0,", 1, u')'});
    tpl(u"Ln", {u"Math.log", u'(', 0, u')'});
    tpl(u"LowerCase", {u'(', 0, u')', u".toLowerCase()"});
    tpl(u"Max$_Float_Float_", {u"Math.max", u'(', 0, u',', 1, u')'});
    tpl(u"Max$_Integer_Integer_", {u"Math.max", u'(', 0, u',', 1, u')'});
    tpl(u"Min$_Float_Float_", {u"Math.min", u'(', 0, u',', 1, u')'});
    tpl(u"Min$_Integer_Integer_", {u"Math.min", u'(', 0, u',', 1, u')'});
    tpl(u"MaxInt", {u"Math.max", u'(', 0, u',', 1, u')'});
    tpl(u"MinInt", {u"Math.min", u'(', 0, u',', 1, u')'});
    // When MaxInt is overloaded, the form without parameters is the constant and the form with two
    // is a maximum. The plain key MaxInt above serves a MaxInt that has no overloads, since
    // MagicFunctionName then adds no parameter types.
    tpl(u"MaxInt$_", {u"2147483647"});
    tpl(u"MaxInt$_Integer_Integer_", {u"Math.max", u'(', 0, u',', 1, u')'});
    tpl(u"NaN", {u"NaN"});
    tpl(u"Pi", {u"Math.PI"});
    tpl(u"Power", {u"Math.pow", u'(', 0, u',', 1, u')'});
    // The output calls $Sign, which is support code and not part of JavaScript, so its name is
    // passed as the dependency. Without it the program could call a function that was not written.
    tpl(u"Sign$_Float_", {u"$Sign", u'(', 0, u')'}, u"$Sign");
    tpl(u"Sign$_Integer_", {u"$Sign", u'(', 0, u')'}, u"$Sign");
    tpl(u"Sin", {u"Math.sin", u'(', 0, u')'});
    add(u"Sqr$_Integer_", std::make_unique<TJSSqrMagicExpr>());
    add(u"Sqr$_Float_", std::make_unique<TJSSqrMagicExpr>());
    tpl(u"Sqrt", {u"Math.sqrt", u'(', 0, u')'});
    tpl(u"StrDeleteLeft", {u'(', 0, u')', u".substring", u'(', 1, u')'});
    // The last item holds the comparison together with its closing parenthesis, so it is a string
    // and not the single character that the constructor looks for. This template is therefore not
    // unwrapped, and the comparison keeps its parentheses: ((s).indexOf(b)>=0).
    tpl(u"StrContains", {u'(', u'(', 0, u')', u".indexOf", u'(', 1, u')', u">=0)"});
    tpl(u"StrJoin", {u'(', 0, u')', u".join", u'(', 1, u')'});
    tpl(u"StrSplit", {u'(', 0, u')', u".split", u'(', 1, u')'});
    // Script positions start at 1 and those of substr at 0, hence the subtraction: position 3
    // becomes 2. Math.max is needed because substr counts a negative start from the end of the
    // text; position 0 would give -1 and return just the last character, where now it gives the
    // whole text.
    tpl(u"SubStr", {u'(', 0, u')', u".substr(Math.max(", 1, u"-1,0))"});
    tpl(u"Tan", {u"Math.tan", u'(', 0, u')'});
    // A class reference already is the JavaScript object of the class, so the argument is written
    // with nothing round it.
    tpl(u"TypeOf$_TClass_", {0});
    // A shift by zero bits with the unsigned operator makes JavaScript read the low 32 bits as an
    // unsigned number: -1 becomes 4294967295.
    tpl(u"Unsigned32", {u'(', 0, u">>>0", u')'});
    tpl(u"UpperCase", {u'(', 0, u')', u".toUpperCase()"});
    // The strict comparison keeps null apart from undefined, which VarIsEmpty tests for. With two
    // equal signs both values would count as null.
    tpl(u"VarIsNull", {u'(', 0, u"===null", u')'});
    // These entries are added with insert_or_assign, so a generator from here replaces a template
    // of the same name above. The call has to stay last for that: the emplace in add would not
    // replace an entry that is already there.
    AddJSRTLMagicEmitters([this](const char16_t* name, std::unique_ptr<TzodExprCodeGen> gen) {
        FInline.insert_or_assign(AsciiUpper(name), std::move(gen));
    });
}

TJSMagicFuncExpr::~TJSMagicFuncExpr() = default;

// Chooses between the inline form and a call of the run-time function. With inlining allowed,
// Sqrt(x) finds its template and becomes Math.sqrt(x), and no dependency is recorded here; with
// cgoNoInlineMagics set, it becomes a call of Sqrt, and that name is recorded so its code can be
// added to the program. The wrap flag matters for the inline form alone, since a function call
// needs no parentheses round it.
void TJSMagicFuncExpr::Write(TzodCodeGen* codeGen, TExprBase* expr, bool wrap) {
    auto* call = static_cast<TFuncExprBase*>(expr);
    UnicodeString name = MagicFunctionName(call->FuncSym);
    // Format decides at compile time what its arguments may be, whether
    // inline or not.
    if (!codeGen->HasOption(cgoNoInlineMagics) || FastSameText(name, u"Format")) {
        // The key gets the same change to capitals as when the table was filled, so the spelling
        // of a declaration doesn't decide whether the inline form is found.
        auto it = FInline.find(AsciiUpper(name));
        if (it != FInline.end()) {
            if (wrap) it->second->CodeGen(codeGen, expr);
            else it->second->CodeGenNoWrap(codeGen, expr);
            return;
        }
    }
    // Recorded under the name before renaming; CodeGenFunctionName records the renamed one. The
    // two are the same for an intrinsic that is not in cRenamed, but for DateToWeekNumber both
    // that name and WeekNumber are added.
    codeGen->Dependencies.Add(name);
    JS(codeGen)->NoteBuiltinRoutine(call->FuncSym, name, call);
    // Output is written in sequence, so the name has to come before the arguments.
    CodeGenFunctionName(codeGen, call, call->FuncSym);
    WriteArguments(codeGen, call);
}

// Both entry points share Write and differ in the flag alone, so an inline form and its fallback
// are chosen the same way whether or not the caller needs parentheses.
void TJSMagicFuncExpr::CodeGen(TzodCodeGen* codeGen, TExprBase* expr) { Write(codeGen, expr, true); }
void TJSMagicFuncExpr::CodeGenNoWrap(TzodCodeGen* codeGen, TExprBase* expr) { Write(codeGen, expr, false); }

// Writes the name under which the function exists in the output and records it as a dependency in
// the same step, so a place that writes just the name also brings in the code behind it. Renaming
// comes after the overload suffix is added, so an overloaded function is compared with the list by
// its full name, parameter types included, and not by its plain one.
void TJSMagicFuncExpr::CodeGenFunctionName(TzodCodeGen* codeGen, TFuncExprBase*, TFuncSymbol* func) {
    UnicodeString name = JSRTLRenamed(MagicFunctionName(func));
    codeGen->Dependencies.Add(name);
    codeGen->WriteString(name);
}

} // namespace zod
