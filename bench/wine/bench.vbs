' The methods as the page code writes them in VBScript, timed against the
' same calls on vexlo.function, by name, from the same script. Run under
' cscript with the ANSI code page 936. Prints one line per case:
'   time METHOD/INPUT vbscript|vexlo NANOSECONDS-PER-CALL
' Texts are patterns of the mixes the native benchmarks use (same lengths);
' Chinese texts are made with Chr of their two-byte codes.
Option Explicit

Dim o
Set o = CreateObject("vexlo.function")

' ---- the page code ----

Function vbChkID(str)
  Dim i, c
  vbChkID = True
  For i = 1 To Len(str)
    c = Mid(str, i, 1)
    If InStr(1, "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_", c) = 0 Then vbChkID = False : Exit Function
    If Left(str, 1) = "_" Or Right(str, 1) = "_" Then vbChkID = False : Exit Function
  Next
End Function

Function vbChkStr(str)
  Dim i, c, list
  list = "$!-<>?#^%@~`&*();:+='" & Chr(34) & Chr(&HA3A4) & "?    "
  vbChkStr = True
  For i = 1 To Len(str)
    c = Mid(str, i, 1)
    If InStr(1, list, c) > 0 Then vbChkStr = False : Exit Function
  Next
End Function

Function vbChkNum(str)
  Dim i, c
  vbChkNum = True
  For i = 1 To Len(str)
    c = Mid(str, i, 1)
    If InStr(1, "0123456789", c) = 0 Then vbChkNum = False : Exit Function
  Next
End Function

Function vbchkcn(para)
  On Error Resume Next
  Dim i, code
  If IsNull(para) Then vbchkcn = False : Exit Function
  If Trim(para) = "" Then vbchkcn = False : Exit Function
  For i = 1 To CInt(Len(para))
    code = Asc(Mid(para, i, 1))
    If code >= 0 Then vbchkcn = False : Exit Function
  Next
  vbchkcn = True
End Function

Function vbChkLen(txt)
  Dim i, c, n
  txt = Trim(txt)
  n = 0
  For i = 1 To CInt(Len(txt))
    c = Asc(Mid(txt, i, 1))
    If c > 255 Or c < 0 Then n = CInt(n + 2) Else n = CInt(n + 1)
  Next
  vbChkLen = n
End Function

Function vbChkEmail(email)
  Dim parts, part, i, c, domain
  vbChkEmail = True
  parts = Split(CStr(email), "@")
  If UBound(parts) <> 1 Then vbChkEmail = False : Exit Function
  For Each part In parts
    If Len(part) = 0 Then vbChkEmail = False : Exit Function
    For i = 1 To Len(part)
      c = LCase(Mid(part, i, 1))
      If Not IsNumeric(c) And InStr(1, "abcdefghijklmnopqrstuvwxyz_-.", c) = 0 Then vbChkEmail = False : Exit Function
    Next
    If Left(part, 1) = "." Or Right(part, 1) = "." Then vbChkEmail = False : Exit Function
  Next
  domain = parts(1)
  If InStr(1, domain, ".") = 0 Then vbChkEmail = False : Exit Function
  i = Len(domain) - InStrRev(domain, ".")
  If i <> 2 And i <> 3 Then vbChkEmail = False : Exit Function
  If InStr(1, email, "..") > 0 Then vbChkEmail = False : Exit Function
End Function

Function vbchkbool(str)
  On Error Resume Next
  Dim scratch
  scratch = CBool(str)
  If Err.Number <> 0 Then vbchkbool = False Else vbchkbool = True
End Function

Function vbchkmoney(str)
  On Error Resume Next
  Dim scratch
  scratch = CCur(str)
  If Err.Number <> 0 Then vbchkmoney = False Else vbchkmoney = True
End Function

Function vbMakeRnd(maxLen)
  Dim i, lo, hi, code
  Randomize
  For i = 1 To maxLen
    If Int(Rnd * 2) = 0 Then
      lo = 65 : hi = 90
    Else
      lo = 48 : hi = 57
    End If
    code = code & Chr(CLng(Int((hi - lo + 1) * Rnd + lo)))
  Next
  vbMakeRnd = code
End Function

Function vbmakeCard(strLong)
  Dim code
  Randomize
  Do While Len(code) < strLong
    code = code & Chr(CLng(Rnd * 9 + 48))
  Loop
  vbmakeCard = code
End Function

' ---- timing ----
' Each TimeX runs n calls of one side and gives the seconds they took; the
' choice of side is made outside the loop.

Function Seconds(t0)
  Seconds = Timer - t0
  If Seconds < 0 Then Seconds = Seconds + 86400
End Function

Function TimeChkID(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbChkID(s) : Next
  Else
    For k = 1 To n : r = o.ChkID(s) : Next
  End If
  TimeChkID = Seconds(t0)
End Function

Function TimeChkStr(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbChkStr(s) : Next
  Else
    For k = 1 To n : r = o.ChkStr(s) : Next
  End If
  TimeChkStr = Seconds(t0)
End Function

Function TimeChkNum(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbChkNum(s) : Next
  Else
    For k = 1 To n : r = o.ChkNum(s) : Next
  End If
  TimeChkNum = Seconds(t0)
End Function

Function Timechkcn(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbchkcn(s) : Next
  Else
    For k = 1 To n : r = o.chkcn(s) : Next
  End If
  Timechkcn = Seconds(t0)
End Function

' ChkLen assigns its argument: each call gets a fresh variable, on both sides.
' A count that overflows is an error on both sides.
Function TimeChkLen(vb, s, n)
  On Error Resume Next
  Dim t0, k, r, v
  t0 = Timer
  If vb Then
    For k = 1 To n : v = s : r = vbChkLen(v) : Next
  Else
    For k = 1 To n : v = s : r = o.ChkLen(v) : Next
  End If
  TimeChkLen = Seconds(t0)
End Function

Function TimeChkEmail(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbChkEmail(s) : Next
  Else
    For k = 1 To n : r = o.ChkEmail(s) : Next
  End If
  TimeChkEmail = Seconds(t0)
End Function

Function Timechkbool(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbchkbool(s) : Next
  Else
    For k = 1 To n : r = o.chkbool(s) : Next
  End If
  Timechkbool = Seconds(t0)
End Function

Function Timechkmoney(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbchkmoney(s) : Next
  Else
    For k = 1 To n : r = o.chkmoney(s) : Next
  End If
  Timechkmoney = Seconds(t0)
End Function

Function TimeMakeRnd(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbMakeRnd(s) : Next
  Else
    For k = 1 To n : r = o.MakeRnd(s) : Next
  End If
  TimeMakeRnd = Seconds(t0)
End Function

Function TimemakeCard(vb, s, n)
  Dim t0, k, r
  t0 = Timer
  If vb Then
    For k = 1 To n : r = vbmakeCard(s) : Next
  Else
    For k = 1 To n : r = o.makeCard(s) : Next
  End If
  TimemakeCard = Seconds(t0)
End Function

' Nanoseconds per call: the count of calls doubles until they take half a
' second (the timer ticks 64 times a second); the fastest of three rounds.
' (One call per batch picks the batch; GetRef references cannot be called
' with arguments here.)
Function Batch(method, vb, s, n)
  Select Case method
    Case "ChkID" : Batch = TimeChkID(vb, s, n)
    Case "ChkStr" : Batch = TimeChkStr(vb, s, n)
    Case "ChkNum" : Batch = TimeChkNum(vb, s, n)
    Case "chkcn" : Batch = Timechkcn(vb, s, n)
    Case "ChkLen" : Batch = TimeChkLen(vb, s, n)
    Case "ChkEmail" : Batch = TimeChkEmail(vb, s, n)
    Case "chkbool" : Batch = Timechkbool(vb, s, n)
    Case "chkmoney" : Batch = Timechkmoney(vb, s, n)
    Case "MakeRnd" : Batch = TimeMakeRnd(vb, s, n)
    Case "makeCard" : Batch = TimemakeCard(vb, s, n)
  End Select
End Function

Function PerCall(method, vb, s)
  Dim n, t, best, round
  n = 1
  Do
    t = Batch(method, vb, s, n)
    If t >= 0.5 Then Exit Do
    n = n * 2
  Loop
  best = t
  For round = 2 To 3
    t = Batch(method, vb, s, n)
    If t < best Then best = t
  Next
  PerCall = best / n * 1000000000
End Function

Sub Measure(method, inputName, s)
  WScript.Echo "time " & method & "/" & inputName & " vbscript " & CStr(CLng(PerCall(method, True, s)))
  WScript.Echo "time " & method & "/" & inputName & " vexlo " & CStr(CLng(PerCall(method, False, s)))
End Sub

' ---- texts ----

Function Repeat(pattern, units)
  Dim s
  s = pattern
  Do While Len(s) < units
    s = s & s
  Loop
  Repeat = Left(s, units)
End Function

Dim zhong, wen, bei, jing, zhang, san, feng, chinese, mixed, address, localPart, domain
zhong = Chr(&HD6D0) : wen = Chr(&HCEC4) : bei = Chr(&HB1B1) : jing = Chr(&HBEA9)
zhang = Chr(&HD5C5) : san = Chr(&HC8FD) : feng = Chr(&HB7E1)
chinese = zhong & wen & bei & jing
mixed = "abc" & zhong & wen
localPart = Left(Repeat("abcdefg.", 64), 63) & "z"
domain = Left(Repeat("abcde-fghij.", 186), 185) & "q.cn"
address = localPart & "@" & domain

Measure "chkbool", "typical", "True"
Measure "chkmoney", "typical", "1234.56"
Measure "ChkID", "typical", "zhangsan_1990_bj_vip"
Measure "ChkStr", "typical", "Beijing,Haidian.No27"
Measure "chkcn", "typical", Repeat(chinese, 19)
Measure "ChkLen", "typical", zhang & san & feng & " Zhang Sanfeng 1"
Measure "ChkNum", "typical", "13800138000123456789"
Measure "ChkEmail", "typical", "zhang.san@example.cn"
Measure "MakeRnd", "typical", 20
Measure "makeCard", "typical", 20

Measure "ChkID", "ascii_32766", Repeat("abcdefgh_", 32766)
Measure "ChkStr", "ascii_32766", Repeat("abcdefgh_", 32766)
Measure "ChkStr", "chinese_32766", Repeat(chinese, 32766)
Measure "ChkStr", "mixed_32766", Repeat(mixed, 32766)
Measure "ChkNum", "digits_32766", Repeat("0123456789", 32766)
Measure "chkcn", "chinese_32766", Repeat(chinese, 32766)
Measure "ChkLen", "ascii_32766", Repeat("abcdefgh_", 32766)
Measure "ChkLen", "chinese_16383", Repeat(chinese, 16383)
Measure "ChkLen", "mixed_23000", Repeat(mixed, 23000)
Measure "ChkEmail", "address_254", address
WScript.Echo "done"
