// The per-user class record: which library serves which class, the stand-in's
// counterpart of the registry's class keys.
//
// File: $XDG_DATA_HOME/corvex/classes.ini, or $HOME/.local/share/corvex/
// classes.ini when XDG_DATA_HOME is unset, empty or relative. The environment
// is not consulted in set-user-ID programs (the account's home folder is used).
// UTF-8 text, one section per class:
//
//   [{12345678-9ABC-DEF0-1234-56789ABCDEF0}]   the CLSID in registry form
//   ProgID=Example.Object
//   Server=/home/ann/lib/libexample.so         absolute path of the library
//   ThreadingModel=Apartment
//   Description=An example object
//
// A line is "Key=Value" with no spaces around '='; the value runs to the end
// of the line (a trailing CR is dropped). Lines starting with ';' or '#',
// lines without '=', unknown keys and sections whose name is not a CLSID are
// ignored; a repeated section replaces the earlier one. Registration rewrites
// the whole file, so comments written by hand do not survive it.
//
// The file says which code a host loads, so it is trusted only when it and
// its folder belong to the current user and neither is writable by group or
// others; the file must be a regular file (not a link) of at most 1 MiB.
// Writing creates missing folders with mode 0700 and replaces the file
// atomically (an owner-only temporary file in the same folder, renamed over
// it) while holding a lock on the folder, so concurrent registrations do not
// lose each other's records.
//
// Thread: any thread. Failure: HRESULTs; every failure also puts a message
// into the calling thread's error information. Nothing throws.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvex/com.h"

namespace corvex::standin {

struct ClassRecord {
    CLSID clsid{};
    std::string progId;          // may be empty
    std::string server;          // absolute path of the shared library
    std::string threadingModel;  // recorded for hosts; the stand-in does not act on it
    std::string description;
};

inline constexpr std::size_t kMaxClassFileBytes = 1024 * 1024;

// Server side (DllRegisterServer / DllUnregisterServer).
// Records the class, replacing any record of the same CLSID; a ProgID moves
// from any other class that held it. E_INVALIDARG when the server path is not
// absolute or a value holds a line break or a 0; REGDB_E_WRITEREGDB when the
// file cannot be written or is not trusted; E_OUTOFMEMORY.
HRESULT RegisterClass(const ClassRecord& record) noexcept;
// Removes the record of the class; S_OK also when there was none.
HRESULT UnregisterClass(const CLSID& clsid) noexcept;

// Host side. Both read the file afresh on each call.
// REGDB_E_CLASSNOTREG when the class is not recorded (a missing file records
// nothing) or the file is not trusted.
HRESULT FindClass(const CLSID& clsid, ClassRecord* record) noexcept;
// ProgIDs are matched without regard to ASCII letter case, as the registry
// does. CO_E_CLASSSTRING when no class holds it.
HRESULT FindProgId(std::string_view progId, CLSID* clsid) noexcept;

// The pieces, for tests.
std::string ClassFilePath();  // empty when no home folder can be found
std::vector<ClassRecord> ParseClassFile(std::string_view text);
std::string FormatClassFile(const std::vector<ClassRecord>& records);

}  // namespace corvex::standin
