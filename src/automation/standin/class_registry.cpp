// Registration and look-up of classes over the class file. Every failure
// with a reason beyond its HRESULT leaves that reason in the thread's error
// information.
#include "automation/standin/class_registry.h"

#include <algorithm>
#include <new>

#include "automation/standin/class_file.h"
#include "automation/standin/error_report.h"
#include "automation/standin/guid_text.h"

namespace corvex::standin {
namespace {

// A line break would start a new line in the file: a value could then add
// keys or whole sections of its own.
bool IsOneLine(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos; }

// Folds only ASCII letters, so "Example.Object" matches "example.OBJECT", while any other byte,
// including UTF-8 letters beyond ASCII, must match exactly.
bool SameProgId(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Returns the first problem found, the server path being checked before the line-break test; the
// CLSID itself is not checked.
std::string ProblemWith(const ClassRecord& record) {
    if (record.server.empty() || record.server.front() != '/') return "the server path is not absolute";
    for (std::string_view value : {record.progId, record.server, record.threadingModel, record.description})
        if (!IsOneLine(value)) return "a class value holds a line break or a 0";
    return {};
}

// Drops any record of the same CLSID, takes the ProgID away from every other record holding it
// under any ASCII case, then appends the new record at the end. Example: records A (ProgID "X.Y")
// and B, registering C with "x.y" leaves A with an empty ProgID, B, then C.
void Record(std::vector<ClassRecord>& records, const ClassRecord& record) {
    std::erase_if(records, [&](const ClassRecord& old) { return old.clsid == record.clsid; });
    if (!record.progId.empty())
        for (ClassRecord& other : records)
            if (SameProgId(other.progId, record.progId)) other.progId.clear();
    records.push_back(record);
}

// Runs the edit under the folder lock of UpdateClassFile and turns its message into the thread's
// error information.
HRESULT Update(const std::function<void(std::vector<ClassRecord>&)>& change) {
    std::string problem;
    const HRESULT result = UpdateClassFile(change, problem);
    if (FAILED(result)) ReportError("cannot record the class: " + problem);
    return result;
}

// The trusted records (none when there is no file), or the HRESULT
// `refusal` with the reason reported.
HRESULT ReadRecords(std::vector<ClassRecord>& records, HRESULT refusal) {
    std::string problem;
    // A missing file or folder counts as success with no records, so the caller reports the class
    // as not registered.
    if (ReadClassFile(records, problem) != ClassFileState::kRefused) return S_OK;
    ReportError("the class file is not used: " + problem);
    return refusal;
}

}  // namespace

HRESULT RegisterClass(const ClassRecord& record) noexcept try {
    // Checked before any file work, so an invalid record neither creates folders nor takes the
    // lock.
    if (const std::string problem = ProblemWith(record); !problem.empty()) {
        ReportError("cannot record the class: " + problem);
        return E_INVALIDARG;
    }
    return Update([&](std::vector<ClassRecord>& records) { Record(records, record); });
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT UnregisterClass(const CLSID& clsid) noexcept try {
    // Goes through the same locked rewrite even when no record matches, so the file is written,
    // and created when missing, either way.
    return Update([&](std::vector<ClassRecord>& records) {
        std::erase_if(records, [&](const ClassRecord& old) { return old.clsid == clsid; });
    });
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT FindClass(const CLSID& clsid, ClassRecord* record) noexcept try {
    std::vector<ClassRecord> records;
    if (const HRESULT result = ReadRecords(records, REGDB_E_CLASSNOTREG); FAILED(result)) return result;
    // The match is moved out of the local vector, which is discarded on return.
    for (ClassRecord& candidate : records) {
        if (candidate.clsid != clsid) continue;
        *record = std::move(candidate);
        return S_OK;
    }
    ReportError("the class " + GuidToText(clsid) + " is not recorded in " + ClassFilePath());
    return REGDB_E_CLASSNOTREG;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT FindProgId(std::string_view progId, CLSID* clsid) noexcept try {
    std::vector<ClassRecord> records;
    if (const HRESULT result = ReadRecords(records, CO_E_CLASSSTRING); FAILED(result)) return result;
    for (const ClassRecord& candidate : records) {
        // An empty ProgID never matches, not even records whose ProgID is empty; when several
        // records hold the ProgID, the first in parsed order, the GUID byte order, wins.
        if (progId.empty() || !SameProgId(candidate.progId, progId)) continue;
        *clsid = candidate.clsid;
        return S_OK;
    }
    ReportError("the ProgID " + std::string(progId) + " is not recorded in " + ClassFilePath());
    return CO_E_CLASSSTRING;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

}  // namespace corvex::standin
