// Members of SocketLibrary that need no engine pass, called the way a JScript
// host calls them (late bound, by name). Prints JS-OK only when every check
// held; the test requires that line, since a script that fails under this
// host may print nothing and still exit 0.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL: " + what);
        failures++;
    }
}

var lib = new ActiveXObject("qvSocketLibrary.SocketLibrary");

// Properties: set, then read back.
lib.SecurityMode = 1;
check(lib.SecurityMode === 1, "SecurityMode reads back 1");
lib.SecretKey = "shared words";
check(lib.SecretKey === "shared words", "SecretKey reads back");
lib.SocksServer = "proxy.invalid";
check(lib.SocksServer === "proxy.invalid", "SocksServer reads back");
lib.SocksPort = 1080;
check(lib.SocksPort === 1080, "SocksPort reads back");
check(lib.SocksVersion === 4, "SocksVersion starts at 4");
lib.SocksVersion = 260;
check(lib.SocksVersion === 4, "SocksVersion 260 is kept in 8 bits and reads 4");
lib.SocksVersion = 5;
check(lib.SocksVersion === 5, "SocksVersion reads back 5");
check(lib.LastError === 0, "LastError of a new object is 0");

// JScript passes no variables by reference, so GenerateKeypair's keys are
// checked from VBScript; its result still comes back.

// Invalid handles.
check(lib.GetPeerState(0) === 0, "GetPeerState of handle 0 is 0");
check(lib.TextFromBuffer(0) === "", "TextFromBuffer of handle 0 is empty");
check(lib.BooleanFromBuffer(0) === false, "BooleanFromBuffer of handle 0 is false");
check(lib.CloseSession(0) === false, "CloseSession of handle 0 is false");
var invalidBytes = lib.BytesFromBuffer(0);
check(typeof invalidBytes === "number" && invalidBytes === 0, "BytesFromBuffer of handle 0 is the number 0");

// A byte array made by the object: a new session (state 1, no pass needed)
// has an empty inbox, which reads as an empty byte array. This host cannot
// look inside byte arrays, and passes arguments by value, so only the
// object's answers are checked here.
lib.SocksServer = "";
var handle = lib.OpenSession("127.0.0.1", 9, "script", "", "");
check(handle !== 0, "OpenSession gives a handle (LastError " + lib.LastError + ")");
check(lib.GetPeerState(handle) === 1, "a new session is pending");
var bytes = lib.BytesFromBuffer(handle);
check(lib.CompressData(bytes) === true, "CompressData of the byte array");
check(lib.DecompressData(bytes) === true, "DecompressData of the byte array");
check(lib.CompressData("text") === false, "CompressData refuses a text");
check(lib.BytesToBuffer(handle, bytes) === true && lib.LastError === 0, "BytesToBuffer takes the array");
check(lib.BytesToBuffer(handle, "text") === false && lib.LastError === 4, "BytesToBuffer refuses a text");
check(lib.CloseSession(handle) === true, "CloseSession of the pending session");

lib = null;
if (failures === 0) WScript.Echo("JS-OK");
