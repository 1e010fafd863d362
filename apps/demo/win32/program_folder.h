// Whether the folder of the program file can take "settings.ini" and the
// "Downloads" folder. Beside a program installed under Program Files a
// normal user cannot write; the program says so once at start-up, naming
// the folder, instead of losing received files and the connect dialog's
// values in silence.
// Thread: any. Failure: none; the answer is the message, empty when writable.
#pragma once
#include <filesystem>
#include <string>

#include "demo/core/demo_files.h"

namespace corvex::demo {

// Empty when a new file can be made in the folder of `files.connect`;
// otherwise the text of a warning naming the folder.
std::u16string ProgramFolderWarning(const TDemoFiles& files);

}  // namespace corvex::demo
