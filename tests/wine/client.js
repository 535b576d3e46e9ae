// vexlo.function called from JScript, which passes every argument by value
// and can make any 16-bit code unit (characters outside code page 936 and
// surrogate pairs included). Run under cscript with the ANSI code page 936.
// Prints "jscript: N passed, M failed".
var passed = 0, failed = 0;

function tally(name, ok, detail) {
  if (ok === true) {
    passed++;
  } else {
    failed++;
    WScript.Echo("FAIL " + name + ": " + detail);
  }
}

function show(v) {
  var t = typeof v;
  if (t === "string") return "string(" + v.length + ") [" + v + "]";
  return t + " [" + v + "]";
}

function errorNumber(e) {
  return e.number & 0xFFFF;
}

// call(fn): the result of fn(), or {error: n} when it throws.
function call(fn) {
  try {
    return { value: fn() };
  } catch (e) {
    return { error: errorNumber(e), description: e.description };
  }
}

function verdict(name, fn, want) {
  var r = call(fn);
  if ("error" in r) return tally(name, false, "error " + r.error + " " + r.description);
  tally(name, r.value === want, "wanted " + want + ", got " + show(r.value));
}

function count(name, fn, want) {
  var r = call(fn);
  if ("error" in r) return tally(name, false, "error " + r.error + " " + r.description);
  tally(name, r.value === want, "wanted " + want + ", got " + show(r.value));
}

function fails(name, fn, number) {
  var r = call(fn);
  if ("error" in r) return tally(name, r.error === number, "wanted error " + number + ", got " + r.error);
  tally(name, false, "wanted error " + number + ", got " + show(r.value));
}

function chars() {
  return String.fromCharCode.apply(null, arguments);
}

var o;
try {
  o = new ActiveXObject("vexlo.function");
} catch (e) {
  tally("new ActiveXObject(\"vexlo.function\")", false, "error " + errorNumber(e) + " " + e.description);
  WScript.Echo("jscript: " + passed + " passed, " + failed + " failed");
  WScript.Quit(1);
}

var zh = chars(0x4E2D), wen = chars(0x6587);
var hangul = chars(0xAC00);             // not in code page 936
var astral = chars(0xD840, 0xDC00);     // U+20000, two code units

try {

// Result kinds: verdicts are Booleans, counts numbers, no code is undefined.
verdict("ChkNum(\"12\")", function () { return o.ChkNum("12"); }, true);
verdict("ChkNum(\"1.5\")", function () { return o.ChkNum("1.5"); }, false);
count("ChkLen(\"  ab \")", function () { return o.ChkLen("  ab "); }, 2);
tally("MakeRnd(0) is Empty", typeof o.MakeRnd(0) === "undefined", show(o.MakeRnd(0)));
tally("makeCard(0) is Empty", typeof o.makeCard(0) === "undefined", show(o.makeCard(0)));
tally("MakeRnd(5) has 5 characters", o.MakeRnd(5).length === 5, "");
tally("makeCard(2.5) has 3 digits", /^[0-9]{3}$/.test(o.makeCard(2.5)), "");
tally("MakeRnd(12) is letters and digits", /^[A-Z0-9]{12}$/.test(o.MakeRnd(12)), "");

// Texts JScript can make and VBScript here cannot.
verdict("chkcn(U+4E2D U+6587)", function () { return o.chkcn(zh + wen); }, true);
verdict("chkcn(U+AC00)", function () { return o.chkcn(hangul); }, false);
verdict("chkcn(U+20000)", function () { return o.chkcn(astral); }, false);
verdict("chkcn(32767 x U+4E2D)", function () { return o.chkcn(new Array(32768).join(zh)); }, true);
count("ChkLen(U+4E2D U+6587)", function () { return o.ChkLen(zh + wen); }, 4);
count("ChkLen(U+AC00)", function () { return o.ChkLen(hangul); }, 1);
count("ChkLen(U+20000)", function () { return o.ChkLen(astral); }, 2);
count("ChkLen(U+3000)", function () { return o.ChkLen(chars(0x3000)); }, 2);
verdict("ChkID(U+20000)", function () { return o.ChkID(astral); }, false);
verdict("ChkStr(U+20000)", function () { return o.ChkStr(astral); }, true);
verdict("ChkNum(U+20000)", function () { return o.ChkNum(astral); }, false);
verdict("ChkStr(U+FFE1 5)", function () { return o.ChkStr(chars(0xFFE1) + "5"); }, false);
verdict("ChkStr(U+FF04 5)", function () { return o.ChkStr(chars(0xFF04) + "5"); }, true);
verdict("ChkNum(U+FF11 U+FF12 U+FF13)", function () { return o.ChkNum(chars(0xFF11, 0xFF12, 0xFF13)); }, false);
verdict("ChkEmail(a U+FF20 b.cn)", function () { return o.ChkEmail("a" + chars(0xFF20) + "b.cn"); }, false);
verdict("ChkEmail(a@b.cn)", function () { return o.ChkEmail("a@b.cn"); }, true);
verdict("ChkEmail(a@b..cn)", function () { return o.ChkEmail("a@b..cn"); }, false);
verdict("ChkStr(NUL inside)", function () { return o.ChkStr("a\u0000b"); }, true);
count("ChkLen keeps a NUL", function () { return o.ChkLen("a\u0000b"); }, 3);

// JScript's values as arguments: undefined is Empty, null is Null.
verdict("chkbool(undefined)", function () { return o.chkbool(undefined); }, true);
verdict("chkbool(null)", function () { return o.chkbool(null); }, false);
verdict("chkmoney(1e300)", function () { return o.chkmoney(1e300); }, false);
verdict("chkmoney(\"922337203685477.5807\")", function () { return o.chkmoney("922337203685477.5807"); }, true);
verdict("chkbool(true)", function () { return o.chkbool(true); }, true);
verdict("ChkID(123)", function () { return o.ChkID(123); }, true);
verdict("ChkNum(-5)", function () { return o.ChkNum(-5); }, false);

// Errors carry their numbers; the next call is unaffected.
fails("ChkLen(null)", function () { return o.ChkLen(null); }, 94);
fails("MakeRnd(\"abc\")", function () { return o.MakeRnd("abc"); }, 13);
fails("ChkID(null)", function () { return o.ChkID(null); }, 94);
fails("o.NoSuchMethod()", function () { return o.NoSuchMethod(); }, 438);
fails("getIP() without a page", function () { return o.getIP(); }, 424);
verdict("a call after an error", function () { return o.ChkNum("0"); }, true);

// Names in any letter case.
verdict("o.CHKNUM(\"12\")", function () { return o.CHKNUM("12"); }, true);
verdict("o.chkid(\"a_b\")", function () { return o.chkid("a_b"); }, true);
count("o.CHKLEN(\"abc\")", function () { return o.CHKLEN("abc"); }, 3);

} catch (e) {
  tally("the suite ran to its end", false, "uncaught error " + errorNumber(e) + " " + e.description);
}

WScript.Echo("jscript: " + passed + " passed, " + failed + " failed");
WScript.Quit(failed > 0 ? 1 : 0);
