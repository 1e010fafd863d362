// GUIDs in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38
// characters, hexadecimal digits in either case when read, upper case when
// written. Pure functions, any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "corvex/com.h"

namespace corvex::standin {

inline constexpr std::size_t kGuidTextLength = 38;

std::string GuidToText(const GUID& guid);
// Empty when the text is not exactly one GUID in registry form.
std::optional<GUID> GuidFromText(std::string_view text);

}  // namespace corvex::standin
