// The users who may sign in to a listener: a text file of name=password lines
// (CR LF or LF). The name is everything before the first '='. A request's
// name is trimmed and compared without regard to letter case; the first
// entry with that name wins, as in the window program's user list.
//
// The passwords are secrets: the file is read through a wiped buffer, and each
// password is held in a TSecretText16 from the moment it is converted.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "library/secrets.h"

namespace corvex::cli {

class UserList {
public:
    // False with `error` when the file cannot be read or a line (other than
    // an empty one) is not name=password with a name; the error names the line.
    bool Load(const std::string& path, std::string& error);
    void Add(std::u16string name, std::u16string_view password);
    // The password of the user, empty when the name is unknown.
    TSecretText16 PasswordOf(const std::u16string& name) const;

private:
    std::vector<std::pair<std::u16string, TSecretText16>> entries_;
};

}  // namespace corvex::cli
