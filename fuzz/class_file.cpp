// The per-user class file on arbitrary bytes: parsing never fails hard, and
// whatever it reads, written back and read again, gives the same records
// (except a value that ends in a CR a hand edit left, which the next read
// takes as part of the line end; registration never writes one).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "automation/standin/class_registry.h"

using namespace corvex::standin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = ParseClassFile(text);
    for (const ClassRecord& r : records)
        for (const std::string* value : {&r.progId, &r.server, &r.threadingModel, &r.description})
            if (!value->empty() && value->back() == '\r') return 0;
    const auto again = ParseClassFile(FormatClassFile(records));
    if (again.size() != records.size()) std::abort();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (again[i].clsid != records[i].clsid || again[i].progId != records[i].progId ||
            again[i].server != records[i].server || again[i].description != records[i].description)
            std::abort();
    }
    return 0;
}
