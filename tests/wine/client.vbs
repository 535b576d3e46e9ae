' vexlo.function called from VBScript the way a page calls it: by name, with
' literals and with the script's own variables. Run under cscript with the
' ANSI code page 936 (Chinese texts are made with Chr of their two-byte codes,
' since this VBScript has no ChrW). Prints "vbscript: N passed, M failed".
'
' Every call runs under On Error Resume Next and its Err.Number is handed to
' the check, so an error fails a check instead of ending the script. Texts are
' compared with InStr in binary mode: "=" on texts follows the locale here.
Option Explicit
On Error Resume Next

Dim passed, failed
passed = 0
failed = 0

Sub Tally(name, ok, detail)
  If ok = True Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL " & name & ": " & detail
  End If
End Sub

Function Show(v)
  On Error Resume Next
  Dim s
  s = TypeName(v) & "(" & VarType(v) & ")"
  If VarType(v) < 8192 And VarType(v) <> 9 Then s = s & " [" & v & "]"
  If VarType(v) = 8 Then s = s & " len " & Len(v)
  Show = s
End Function

' Binary text equality: same length and the wanted text found at position 1.
Function SameText(a, b)
  On Error Resume Next
  SameText = False
  If VarType(a) <> 8 Then Exit Function
  If Len(a) <> Len(b) Then Exit Function
  If Len(b) = 0 Then
    SameText = True
  Else
    SameText = (InStr(1, a, b, 0) = 1)
  End If
End Function

Function Er(number)
  Er = "error " & number
End Function

' want: True/False for a verdict, or Er(n) for a call that must fail with n.
Sub Judge(name, e, r, want)
  On Error Resume Next
  Dim ok
  ok = False
  If VarType(want) = 8 Then
    ok = (Er(e) = want)
    Tally name, ok, "wanted " & want & ", got err " & e & " " & Show(r)
  Else
    ok = (e = 0) And (VarType(r) = 11) And (TypeName(r) = "Boolean") And (r = want)
    Tally name, ok, "wanted " & want & ", got err " & e & " " & Show(r)
  End If
End Sub

Sub IsCount(name, e, r, want)
  On Error Resume Next
  Dim ok
  ok = False
  ok = (e = 0) And (VarType(r) = 2) And (TypeName(r) = "Integer") And (r = want)
  Tally name, ok, "wanted Integer " & want & ", got err " & e & " " & Show(r)
End Sub

Sub IsText(name, got, want)
  Tally name, SameText(got, want), "wanted text len " & Len(want) & ", got " & Show(got)
End Sub

Sub IsEmptyValue(name, e, r)
  Tally name, (e = 0) And (VarType(r) = 0) And (TypeName(r) = "Empty"), "wanted Empty, got err " & e & " " & Show(r)
End Sub

Sub Fails(name, e, number)
  Tally name, e = number, "wanted error " & number & ", got " & e
End Sub

Function AscIs(c, code)
  On Error Resume Next
  AscIs = False
  AscIs = (Asc(c) = code)
End Function

' A call that succeeded with a text of n code units.
Function TextLen(e, r, n)
  On Error Resume Next
  TextLen = False
  TextLen = (e = 0) And (VarType(r) = 8) And (Len(r) = n)
End Function

' True when every character of s is found in alphabet.
Function AllIn(s, alphabet)
  On Error Resume Next
  Dim i
  AllIn = False
  For i = 1 To Len(s)
    If InStr(1, alphabet, Mid(s, i, 1), 0) = 0 Then Exit Function
  Next
  AllIn = True
End Function

Dim o, r, s, v, n, i, row, rows
Dim zh, wen, cn2, fw1, fw2, fw3, pound, fwdollar, idsp, fwA, fwB, eacute, fwat

Set o = CreateObject("vexlo.function")
Tally "CreateObject(""vexlo.function"")", Err.Number = 0 And IsObject(o), "error " & Err.Number & " " & Err.Description
If Not IsObject(o) Then
  WScript.Echo "vbscript: " & passed & " passed, " & failed & " failed"
  WScript.Quit 1
End If
Err.Clear

' Two-byte characters of code page 936 (Asc gives their codes back).
zh = Chr(&HD6D0)        ' U+4E2D
wen = Chr(&HCEC4)       ' U+6587
cn2 = zh & wen
fw1 = Chr(&HA3B1)       ' U+FF11 fullwidth digit one
fw2 = Chr(&HA3B2)
fw3 = Chr(&HA3B3)
pound = Chr(&HA1EA)     ' U+FFE1 fullwidth pound sign
fwdollar = Chr(&HA1E7)  ' U+FF04 fullwidth dollar sign
idsp = Chr(&HA1A1)      ' U+3000 ideographic space
fwA = Chr(&HA3C1)       ' U+FF21
fwB = Chr(&HA3C2)
eacute = Chr(&HA8A6)    ' U+00E9
fwat = Chr(&HA3C0)      ' U+FF20 fullwidth commercial at
Tally "code page 936 is in effect", TextLen(0, cn2, 2) And AscIs(zh, -10544), "Len " & Len(cn2)
Err.Clear

' --- result kinds ------------------------------------------------------
Err.Clear : r = Empty : r = o.ChkNum("12") : Judge "ChkNum(""12"") is a Boolean True", Err.Number, r, True
Err.Clear : r = Empty : r = o.ChkNum("1a") : Judge "ChkNum(""1a"") is a Boolean False", Err.Number, r, False
Err.Clear : r = Empty : r = o.ChkLen("abc") : IsCount "ChkLen(""abc"") is an Integer", Err.Number, r, 3
Err.Clear : r = Empty : r = o.MakeRnd(0) : IsEmptyValue "MakeRnd(0) is Empty", Err.Number, r
Err.Clear : r = Empty : r = o.makeCard(0) : IsEmptyValue "makeCard(0) is Empty", Err.Number, r
Err.Clear : r = Empty : r = o.MakeRnd(5)
Tally "MakeRnd(5) is a text of 5", TextLen(Err.Number, r, 5), Show(r)
Err.Clear : r = Empty : r = o.makeCard(5)
Tally "makeCard(5) is a text of 5", TextLen(Err.Number, r, 5), Show(r)
Err.Clear : r = "x" : r = o.chkrq
Tally "chkrq without a page fails", Err.Number <> 0, "err " & Err.Number
Err.Clear : r = "x" : r = o.getIP
Fails "getIP without a page: object required", Err.Number, 424
Err.Clear : s = "a" : r = "x" : r = o.formatbody(s)
Tally "formatbody without a page fails, variable kept", Err.Number = 424 And SameText(s, "a"), "err " & Err.Number & " " & Show(s)
Err.Clear : o.OnEndPage
Fails "OnEndPage on a new instance", Err.Number, 0

' --- by-reference argument of ChkLen -------------------------------------
Err.Clear : s = "  ab  " : n = Empty : n = o.ChkLen(s)
IsCount "ChkLen(s) counts the trimmed text", Err.Number, n, 2
IsText "ChkLen(s) writes the trimmed text back", s, "ab"
Err.Clear : n = Empty : n = o.ChkLen("  ab ")
IsCount "ChkLen of a literal", Err.Number, n, 2
Err.Clear : v = Empty : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(Empty)", Err.Number, n, 0
IsText "ChkLen turns an Empty variable into the empty text", v, ""
Err.Clear : v = 123 : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(123)", Err.Number, n, 3
IsText "ChkLen turns the number 123 into the text 123", v, "123"
Err.Clear : v = Chr(9) & "a" : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(tab a)", Err.Number, n, 2
IsText "ChkLen keeps a tab", v, Chr(9) & "a"
Err.Clear : v = cn2 : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(two Chinese characters)", Err.Number, n, 4
IsText "ChkLen keeps Chinese text", v, cn2
Err.Clear : v = "a" & zh : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(a, U+4E2D)", Err.Number, n, 3
Err.Clear : v = idsp : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(U+3000)", Err.Number, n, 2
IsText "ChkLen keeps an ideographic space", v, idsp
Err.Clear : v = String(16383, zh) : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(16383 x U+4E2D)", Err.Number, n, 32766
Err.Clear : v = String(16384, zh) : n = Empty : n = o.ChkLen(v)
Fails "ChkLen(16384 x U+4E2D) overflows", Err.Number, 6
Err.Clear : v = " " & String(32766, "a") & " " : n = Empty : n = o.ChkLen(v)
IsCount "ChkLen(32766 letters between spaces)", Err.Number, n, 32766
IsText "ChkLen writes back the 32766 letters", v, String(32766, "a")
Err.Clear : v = String(32767, "a") : n = Empty : n = o.ChkLen(v)
Fails "ChkLen(32767 letters) overflows", Err.Number, 6

' --- errors reach the script with their numbers -------------------------
Err.Clear : v = Null : n = "x" : n = o.ChkLen(v)
Fails "ChkLen(Null variable) is invalid use of Null", Err.Number, 94
Tally "ChkLen(Null) leaves the variable Null", IsNull(v), Show(v)
Err.Clear : n = o.ChkLen(Null)
Fails "ChkLen(Null literal)", Err.Number, 94
Err.Clear : r = o.MakeRnd("abc")
Fails "MakeRnd(""abc"") is a type mismatch", Err.Number, 13
Err.Clear : r = o.MakeRnd(Null)
Fails "MakeRnd(Null) is invalid use of Null", Err.Number, 94
Err.Clear : r = o.NoSuchMethod
Fails "unknown method o.NoSuchMethod", Err.Number, 438
Err.Clear : r = o.NoSuchMethod("a")
Fails "unknown method with an argument", Err.Number, 438
Err.Clear : r = o.maxLen
Fails "a parameter's name is no member", Err.Number, 438
Err.Clear : r = o.ChkNum()
Fails "ChkNum without its argument is the wrong number of arguments", Err.Number, 450
Err.Clear : r = o.getIP(1)
Fails "getIP with an argument is the wrong number of arguments", Err.Number, 450
Err.Clear : r = o.ChkNum(Null)
Fails "ChkNum(Null) is invalid use of Null", Err.Number, 94
Err.Clear : r = o.ChkEmail(Null)
Fails "ChkEmail(Null) is invalid use of Null", Err.Number, 94
Err.Clear : r = o.ChkLen(Array("a"))
Fails "ChkLen(array) is a type mismatch", Err.Number, 13
Err.Clear : r = Empty : r = o.ChkNum("7")
Judge "after Err.Clear the next call starts clean", Err.Number, r, True
Err.Clear : r = Empty : r = o.chkbool("abc")
Judge "chkbool(""abc"") answers False", Err.Number, r, False
Fails "a False from chkbool leaves no error behind", Err.Number, 0
Err.Clear : r = Empty : r = o.chkcn(Array(1))
Judge "chkcn(array) answers False, no error", Err.Number, r, False

' --- names in any letter case -----------------------------------------
Err.Clear : r = Empty : r = o.CHKNUM("12") : Judge "o.CHKNUM(""12"")", Err.Number, r, True
Err.Clear : r = Empty : r = o.chknum("x") : Judge "o.chknum(""x"")", Err.Number, r, False
Err.Clear : s = " q " : r = Empty : r = o.chklen(s) : IsCount "o.chklen(s)", Err.Number, r, 1
IsText "o.chklen(s) writes back", s, "q"
Err.Clear : r = Empty : r = o.MAKECARD(3)
Tally "o.MAKECARD(3)", TextLen(Err.Number, r, 3), Show(r)
Err.Clear : r = Empty : r = o.cHkEmAiL("a@b.cn") : Judge "o.cHkEmAiL", Err.Number, r, True
Err.Clear : o.onendpage
Fails "o.onendpage", Err.Number, 0

' --- chkbool and chkmoney ---------------------------------------------
' label, argument, chkbool, chkmoney
rows = Array( _
  Array("Empty", Empty, True, True), _
  Array("Null", Null, False, False), _
  Array("True", True, True, True), _
  Array("False", False, True, True), _
  Array("0", 0, True, True), _
  Array("123.45", 123.45, True, True), _
  Array("1E+300", 1E+300, True, False), _
  Array("text True", "True", True, False), _
  Array("text false", "false", True, False), _
  Array("text TRUE", "TRUE", True, False), _
  Array("text 0", "0", True, True), _
  Array("text 1", "1", True, True), _
  Array("text -2.5", "-2.5", True, True), _
  Array("text space 5 space", " 5 ", True, True), _
  Array("text 1e3", "1e3", True, True), _
  Array("text 922337203685477.5807", "922337203685477.5807", True, True), _
  Array("text 922337203685478", "922337203685478", True, False), _
  Array("text 1e20", "1e20", True, False), _
  Array("empty text", "", False, False), _
  Array("spaces", "   ", False, False), _
  Array("text abc", "abc", False, False), _
  Array("text 12abc", "12abc", False, False), _
  Array("text yes", "yes", False, False), _
  Array("an array", Array(1, 2), False, False))
For Each row In rows
  Err.Clear : r = Empty : r = o.chkbool(row(1)) : Judge "chkbool(" & row(0) & ")", Err.Number, r, row(2)
  Err.Clear : r = Empty : r = o.chkmoney(row(1)) : Judge "chkmoney(" & row(0) & ")", Err.Number, r, row(3)
Next
Err.Clear : v = "5" : r = o.chkbool(v) : r = o.chkmoney(v)
IsText "chkbool and chkmoney leave the variable alone", v, "5"

' --- ChkID, ChkStr, ChkNum --------------------------------------------
' label, argument, ChkID, ChkStr, ChkNum
rows = Array( _
  Array("empty text", "", True, True, True), _
  Array("Empty", Empty, True, True, True), _
  Array("Null", Null, Er(94), Er(94), Er(94)), _
  Array("abc_123", "abc_123", True, True, False), _
  Array("_abc", "_abc", False, True, False), _
  Array("abc_", "abc_", False, True, False), _
  Array("_", "_", False, True, False), _
  Array("a_b", "a_b", True, True, False), _
  Array("ABC", "ABC", True, True, False), _
  Array("007", "007", True, True, True), _
  Array("a-b", "a-b", False, False, False), _
  Array("a.b", "a.b", False, True, False), _
  Array("a space b", "a b", False, False, False), _
  Array("a tab b", "a" & Chr(9) & "b", False, True, False), _
  Array("number 123", 123, True, True, True), _
  Array("number -5", -5, False, False, False), _
  Array("number 2.5", 2.5, False, True, False), _
  Array("two Chinese characters", cn2, False, True, False), _
  Array("fullwidth digits", fw1 & fw2 & fw3, False, True, False), _
  Array("U+FFE1 5", pound & "5", False, False, False), _
  Array("U+FF04 5", fwdollar & "5", False, True, False), _
  Array("$", "$", False, False, False), _
  Array("quotation mark", """", False, False, False), _
  Array("grave accent", Chr(96), False, False, False), _
  Array("slash brackets bar", "/\[]{}|,", False, True, False), _
  Array("ideographic space", idsp, False, True, False))
For Each row In rows
  Err.Clear : r = Empty : r = o.ChkID(row(1)) : Judge "ChkID(" & row(0) & ")", Err.Number, r, row(2)
  Err.Clear : r = Empty : r = o.ChkStr(row(1)) : Judge "ChkStr(" & row(0) & ")", Err.Number, r, row(3)
  Err.Clear : r = Empty : r = o.ChkNum(row(1)) : Judge "ChkNum(" & row(0) & ")", Err.Number, r, row(4)
Next

' --- chkcn -------------------------------------------------------------
rows = Array( _
  Array("Null", Null, False), _
  Array("Empty", Empty, False), _
  Array("empty text", "", False), _
  Array("three spaces", "   ", False), _
  Array("two Chinese characters", cn2, True), _
  Array("U+4E2D a", zh & "a", False), _
  Array("space U+4E2D", " " & zh, False), _
  Array("U+4E2D space", zh & " ", False), _
  Array("U+4E2D U+3000 U+6587", zh & idsp & wen, True), _
  Array("U+FF21 U+FF22", fwA & fwB, True), _
  Array("U+00E9", eacute, True), _
  Array("number 123", 123, False), _
  Array("an array", Array(cn2), False), _
  Array("32767 x U+4E2D", String(32767, zh), True), _
  Array("32768 x U+4E2D", String(32768, zh), False))
For Each row In rows
  Err.Clear : r = Empty : r = o.chkcn(row(1)) : Judge "chkcn(" & row(0) & ")", Err.Number, r, row(2)
Next
Err.Clear : v = " " & cn2 : r = o.chkcn(v)
IsText "chkcn leaves the variable alone", v, " " & cn2

' --- ChkEmail ----------------------------------------------------------
rows = Array( _
  Array("a@b.cn", True), Array("a@b.com", True), Array("a.b@c.cn", True), _
  Array("A.B@C-D.CN", True), Array("a_b-c@d_e.cn", True), Array("-a_@b-.cn", True), _
  Array("123@456.78", True), Array("a@b.c.cn", True), Array("a@b.c", False), _
  Array("a@b.info", False), Array("a@b.cn.c", False), Array("a@b", False), _
  Array("a+b@c.cn", False), Array("a b@c.cn", False), Array("a@b.cn ", False), _
  Array(zh & "@b.cn", False), Array("@b.cn", False), Array("a@", False), Array("@", False), _
  Array(".a@b.cn", False), Array("a.@b.cn", False), Array("a@.b.cn", False), _
  Array("a@b.cn.", False), Array("a..b@c.cn", False), Array("a@b..cn", False), _
  Array("a@@b.cn", False), Array("a@b@c.cn", False), Array("ab.cn", False), _
  Array("a" & fwat & "b.cn", False), Array("", False), Array(Empty, False), Array(123, False))
For Each row In rows
  Err.Clear : r = Empty : r = o.ChkEmail(row(0)) : Judge "ChkEmail(" & Show(row(0)) & ")", Err.Number, r, row(1)
Next
Err.Clear : v = "A@B.CN" : r = Empty : r = o.ChkEmail(v)
Judge "ChkEmail of a variable", Err.Number, r, True
IsText "ChkEmail leaves the variable alone", v, "A@B.CN"

' --- MakeRnd and makeCard ----------------------------------------------
' label, argument, MakeRnd length, makeCard length (-1: Empty, -2: error)
rows = Array( _
  Array("8", 8, 8, 8), Array("1", 1, 1, 1), Array("0", 0, -1, -1), Array("-3", -3, -1, -1), _
  Array("0.5", 0.5, -1, 1), Array("2.5", 2.5, 2, 3), Array("2.9", 2.9, 2, 3), _
  Array("Empty", Empty, -1, -1), Array("Null", Null, -2, -1))
For Each row In rows
  Err.Clear : r = "x" : r = o.MakeRnd(row(1))
  If row(2) = -1 Then
    IsEmptyValue "MakeRnd(" & row(0) & ")", Err.Number, r
  ElseIf row(2) = -2 Then
    Tally "MakeRnd(" & row(0) & ") fails", Err.Number <> 0, "err " & Err.Number
  Else
    Tally "MakeRnd(" & row(0) & ") length", TextLen(Err.Number, r, row(2)), Show(r)
  End If
  Err.Clear : r = "x" : r = o.makeCard(row(1))
  If row(3) = -1 Then
    IsEmptyValue "makeCard(" & row(0) & ")", Err.Number, r
  Else
    Tally "makeCard(" & row(0) & ") length", TextLen(Err.Number, r, row(3)), Show(r)
  End If
Next
Err.Clear : r = Empty : r = o.MakeRnd("4")
Tally "MakeRnd(text 4) length", TextLen(Err.Number, r, 4), Show(r)
Err.Clear : v = 6 : r = o.MakeRnd(v) : r = o.makeCard(v)
Tally "MakeRnd and makeCard leave the variable alone", VarType(v) = 2 And v = 6, Show(v)

' Alphabets, and every character of them turning up over many draws.
Dim letters, digits, rndAll, cardAll, seen
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
digits = "0123456789"
rndAll = True
cardAll = True
seen = ""
For i = 1 To 200
  Err.Clear : r = o.MakeRnd(40)
  If Err.Number <> 0 Or Len(r) <> 40 Or Not AllIn(r, letters & digits) Then rndAll = False
  seen = seen & r
  Err.Clear : r = o.makeCard(40)
  If Err.Number <> 0 Or Len(r) <> 40 Or Not AllIn(r, digits) Then cardAll = False
Next
Tally "MakeRnd(40) x 200: letters A-Z and digits only", rndAll, "a code fell outside"
Tally "makeCard(40) x 200: digits only", cardAll, "a code fell outside"
Tally "MakeRnd draws every letter and digit", AllIn(letters & digits, seen), "some character never came up"
seen = ""
For i = 1 To 50
  seen = seen & o.makeCard(40)
Next
Tally "makeCard draws every digit", AllIn(digits, seen), "some digit never came up"

'' --- dates: the module's text of a date is the script's own CStr ---------
' For each date made here, ChkLen(d) counts the text that CStr(d) gave
' before the call, and assigns exactly that text to d.
Dim dates, names, d, before, k
names = Array("Now", "DateSerial(2026, 12, 21) + TimeSerial(1, 5, 9)", "DateSerial(2026, 12, 21)", _
              "TimeSerial(1, 5, 9)", "TimeSerial(13, 30, 0)", "Date", "CDate(0)")
dates = Array(Now, DateSerial(2026, 12, 21) + TimeSerial(1, 5, 9), DateSerial(2026, 12, 21), _
              TimeSerial(1, 5, 9), TimeSerial(13, 30, 0), Date, CDate(0))
For k = 0 To UBound(dates)
  Err.Clear : d = dates(k) : before = CStr(d) : n = Empty
  Tally names(k) & " is a Date", VarType(d) = 7, Show(d)
  n = o.ChkLen(d)
  IsCount "ChkLen(" & names(k) & ") = Len(CStr(d)) [" & before & "]", Err.Number, n, Len(before)
  IsText "ChkLen(" & names(k) & ") assigns CStr(d)", d, before
  Err.Clear : d = dates(k) : r = Empty : r = o.chkmoney(d)
  Judge "chkmoney(" & names(k) & ")", Err.Number, r, True
  Err.Clear : d = dates(k) : r = Empty : r = o.ChkNum(d)
  Judge "ChkNum(" & names(k) & ") judges CStr(d)", Err.Number, r, o.ChkNum(before)
Next
Err.Clear : r = Empty : r = o.makeCard(TimeSerial(12, 0, 0))
Tally "makeCard of half a day makes one digit", TextLen(Err.Number, r, 1), Show(r)

WScript.Echo "vbscript: " & passed & " passed, " & failed & " failed"
If failed > 0 Then WScript.Quit 1
