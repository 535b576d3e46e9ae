' Creates vexlo.function as a page does and calls one method through it.
' Prints "answer: 1 passed, 0 failed" when the object is created and answers;
' tests/package/run reads that line (an uncaught error would end cscript
' silently with status 0).
Option Explicit
Dim o, r, failed
failed = 0
On Error Resume Next
Set o = CreateObject("vexlo.function")
If Err.Number <> 0 Then
  WScript.Echo "answer: CreateObject(""vexlo.function"") failed: error " & Hex(Err.Number) & " " & Err.Description
  failed = 1
Else
  r = o.ChkNum("007")
  If Err.Number <> 0 Then
    WScript.Echo "answer: ChkNum failed: error " & Hex(Err.Number) & " " & Err.Description
    failed = 1
  ElseIf VarType(r) <> vbBoolean Then
    WScript.Echo "answer: ChkNum(""007"") gave a value of type " & VarType(r) & ", not a Boolean"
    failed = 1
  ElseIf Not r Then
    WScript.Echo "answer: ChkNum(""007"") gave False"
    failed = 1
  End If
End If
WScript.Echo "answer: " & (1 - failed) & " passed, " & failed & " failed"
