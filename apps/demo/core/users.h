// The user accounts that may sign in to the demonstration program's listening
// side: an ordered list of name and password. The user file holds one line
// per user, name "=" password, ending with CR LF; the password part is stored
// protected, and one that cannot be unprotected (a file written in the clear)
// is used unchanged. The name is everything before the first "=".
//
// Thread: one caller at a time. Failure: Load and Save answer false and are
// otherwise silent, as the dialog ignores such errors (Load then leaves the
// list empty).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "demo/core/protector.h"

namespace corvex::demo {

struct TUser {
    std::u16string name;
    std::u16string password;
};

class TUserList {
public:
    const std::vector<TUser>& Users() const { return users_; }
    void Replace(std::vector<TUser> users) { users_ = std::move(users); }

    bool Load(const std::filesystem::path& file, TProtector& protector);
    // Written as a whole through a temporary file, readable by the user only.
    // Nothing is written (false) when a name cannot be stored or a password
    // cannot be protected: never a password in the clear.
    bool Save(const std::filesystem::path& file, TProtector& protector) const;

    // The password of the first user whose name equals the trimmed `name`
    // without regard to letter case; empty when there is none.
    std::u16string GetPassword(std::u16string_view name) const;

private:
    std::vector<TUser> users_;
};

// True when `text` is empty or blanks only (the input box refuses such fields).
// Blanks are the space and the control characters.
bool IsBlank(std::u16string_view text);

// False for a name the user file cannot hold as it is: one with "=" (the
// name ends at the first "=") or a line break (it would start a line, and so
// a user, of its own). Save refuses a list holding such a name.
bool IsStorableUserName(std::u16string_view name);

// Names compared without regard to letter case (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters).
bool SameUserName(std::u16string_view a, std::u16string_view b);

}  // namespace corvex::demo
