' Members of SocketLibrary that need no engine pass, called the way a
' VBScript host calls them (late bound, by name). Prints VBS-OK only when
' every check held; the test requires that line, since a script that fails
' under this host may print nothing and still exit 0.
Option Explicit

Dim failures
failures = 0

Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAIL: " & what
        failures = failures + 1
    End If
End Sub

Dim lib
Set lib = CreateObject("qvSocketLibrary.SocketLibrary")

' Properties: set, then read back.
lib.SecurityMode = 2
Check lib.SecurityMode = 2, "SecurityMode reads back 2"
lib.SecretKey = "shared words"
Check lib.SecretKey = "shared words", "SecretKey reads back"
lib.Fingerprints = "a,b"
Check lib.Fingerprints = "a,b", "Fingerprints reads back"
lib.ClientAddress = "127.0.0.1"
Check lib.ClientAddress = "127.0.0.1", "ClientAddress reads back"
lib.ServerAddress = "127.0.0.1"
Check lib.ServerAddress = "127.0.0.1", "ServerAddress reads back"
lib.SocksServer = "proxy.invalid"
Check lib.SocksServer = "proxy.invalid", "SocksServer reads back"
lib.SocksPort = 1080
Check lib.SocksPort = 1080, "SocksPort reads back"
lib.SocksUsername = "user"
Check lib.SocksUsername = "user", "SocksUsername reads back"
lib.SocksPassword = "secret"
Check lib.SocksPassword = "secret", "SocksPassword reads back"
Check lib.SocksVersion = 4, "SocksVersion starts at 4"
lib.SocksVersion = 5
Check lib.SocksVersion = 5, "SocksVersion reads back 5"
lib.SocksVersion = 260
Check lib.SocksVersion = 4, "SocksVersion 260 is kept in 8 bits and reads 4"
Check lib.LastError = 0, "LastError of a new object is 0"
Check VarType(lib.LocalIPList) = vbString, "LocalIPList is a text"

' GenerateKeypair writes both keys into the caller's variables.
Dim publicKey, privateKey, made
made = lib.GenerateKeypair(publicKey, privateKey)
Check made = True, "GenerateKeypair gives true"
Check VarType(publicKey) = vbString And Len(publicKey) > 0, "GenerateKeypair writes the public key"
Check VarType(privateKey) = vbString And Len(privateKey) > 0, "GenerateKeypair writes the private key"
Check publicKey <> privateKey, "the two keys differ"
lib.PublicKey = publicKey
Check lib.PublicKey = publicKey, "PublicKey reads back"
lib.PrivateKey = privateKey
Check lib.PrivateKey = privateKey, "PrivateKey reads back"
Check Len(lib.TakeFingerprint(publicKey)) = 24, "TakeFingerprint gives 24 characters"
Check lib.TakeFingerprint(publicKey) = lib.TakeFingerprint(publicKey), "TakeFingerprint is stable"

' Invalid handles.
Check lib.GetPeerState(0) = 0, "GetPeerState of handle 0 is 0"
Check lib.TextFromBuffer(0) = "", "TextFromBuffer of handle 0 is empty"
Check lib.IntegerFromBuffer(0) = 0, "IntegerFromBuffer of handle 0 is 0"
Check lib.BooleanFromBuffer(0) = False, "BooleanFromBuffer of handle 0 is false"
Check lib.CloseSession(0) = False, "CloseSession of handle 0 is false"
Check lib.GetUsername(0) = "", "GetUsername of handle 0 is empty"
Dim invalidBytes
invalidBytes = lib.BytesFromBuffer(0)
Check VarType(invalidBytes) = vbLong, "BytesFromBuffer of handle 0 is a long"
Check invalidBytes = 0, "BytesFromBuffer of handle 0 is 0"

' A byte array made by the object: a new session (state 1, no pass needed)
' has an empty inbox, which reads as an empty byte array. This host cannot
' look inside byte arrays (no indexing, no bounds), so the script checks what
' the object reports and that the variable is replaced in place by another
' byte array; the bytes themselves are compared by the C++ tests.
Dim handle, bytes, packed
lib.SocksServer = ""
handle = lib.OpenSession("127.0.0.1", 9, "script", "", "")
Check handle <> 0, "OpenSession gives a handle (LastError " & lib.LastError & ")"
Check lib.GetPeerState(handle) = 1, "a new session is pending"
bytes = lib.BytesFromBuffer(handle)
Check VarType(bytes) = (vbArray + vbByte), "BytesFromBuffer gives a byte array"
packed = bytes
Check lib.CompressData(packed) = True, "CompressData of the byte array"
Check VarType(packed) = (vbArray + vbByte), "CompressData leaves a byte array"
Check lib.CompressData(packed) = True, "CompressData of compressed bytes"
Check lib.DecompressData(packed) = True, "DecompressData of those"
Check lib.DecompressData(packed) = True, "DecompressData again"
Check VarType(packed) = (vbArray + vbByte), "DecompressData leaves a byte array"
Check lib.BytesToBuffer(handle, packed) = True, "BytesToBuffer takes the array"
Check lib.LastError = 0, "BytesToBuffer of an array sets LastError 0"
Dim notBytes
notBytes = "text"
Check lib.CompressData(notBytes) = False, "CompressData refuses a text"
Check notBytes = "text", "and leaves it unchanged"
Check lib.BytesToBuffer(handle, notBytes) = False, "BytesToBuffer refuses a text"
Check lib.LastError = 4, "BytesToBuffer of a text sets LastError 4"
Check lib.CloseSession(handle) = True, "CloseSession of the pending session"

Set lib = Nothing
If failures = 0 Then WScript.Echo "VBS-OK"
