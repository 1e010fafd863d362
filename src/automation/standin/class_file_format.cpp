// Reading and writing the text of the class file (format in class_registry.h).
#include <cstring>
#include <map>

#include "automation/standin/class_registry.h"
#include "automation/standin/guid_text.h"

namespace corvex::standin {
namespace {

// Orders GUIDs by their raw bytes, so the map below yields the parsed records in this byte order
// rather than in the order of the file.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// Drops one trailing CR so that a file with CRLF line ends parses like one with LF ends.
std::string_view WithoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Unknown keys fall through and are ignored; a key given twice in one section keeps its later
// value.
void Assign(ClassRecord& record, std::string_view key, std::string_view value) {
    if (key == "ProgID") record.progId = value;
    else if (key == "Server") record.server = value;
    else if (key == "ThreadingModel") record.threadingModel = value;
    else if (key == "Description") record.description = value;
}

}  // namespace

std::vector<ClassRecord> ParseClassFile(std::string_view text) {
    std::map<GUID, ClassRecord, GuidLess> records;
    // Points into a map node, which stays put while other sections are inserted; null while no
    // valid section is open.
    ClassRecord* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = WithoutCarriageReturn(text.substr(0, end));
        // A last line without a newline consumes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const auto clsid = GuidFromText(line.substr(1, line.size() - 2));
            // A repeated CLSID replaces its record with an empty one, discarding the earlier
            // section's keys; a section name that is not a CLSID sets current to null, so its keys
            // are skipped until the next valid section.
            current = clsid ? &(records[*clsid] = ClassRecord{*clsid, {}, {}, {}, {}}) : nullptr;
            continue;
        }
        // Splits at the first '=', so the value may contain '=': "Description=a=b" gives the value
        // "a=b".
        const std::size_t equals = line.find('=');
        if (current != nullptr && equals != std::string_view::npos)
            Assign(*current, line.substr(0, equals), line.substr(equals + 1));
    }
    std::vector<ClassRecord> list;
    for (auto& [clsid, record] : records) list.push_back(std::move(record));
    return list;
}

// Writes every key even when its value is empty, in the order of the vector; ParseClassFile reads
// empty values back as empty strings.
std::string FormatClassFile(const std::vector<ClassRecord>& records) {
    std::string text = "; Classes of in-process servers for this user, written by their registration.\n";
    for (const ClassRecord& record : records) {
        text += "\n[" + GuidToText(record.clsid) + "]\n";
        text += "ProgID=" + record.progId + "\n";
        text += "Server=" + record.server + "\n";
        text += "ThreadingModel=" + record.threadingModel + "\n";
        text += "Description=" + record.description + "\n";
    }
    return text;
}

}  // namespace corvex::standin
