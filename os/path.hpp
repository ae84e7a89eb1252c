// File names as dialogs give them. Both '\' and '/' separate folders, so a model moves between the systems unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::os {

extern const char kSeparator;  // the system's own

// The second character is ':' or, on POSIX, the first is '/'.
bool isAbsolute(std::string_view name);

// Windows makes no difference between capital and small letters.
bool areSameName(std::string_view first, std::string_view second);

// On POSIX each '\' becomes '/'; on Windows the name stays as it is.
std::string nativeName(std::string_view name);

// Up to and including the last separator; empty without one.
std::string_view folderOf(std::string_view name);

// The place of the last '.' behind the last separator, or the name's length when it has no extension.
std::size_t extensionStart(std::string_view name);

// Removes "../" until none is left.
std::string withoutParentSteps(std::string_view name);

// The native form of `name` in the folder of `file` (the model's, as a rule), whether or not it looks absolute.
std::string besideFile(std::string_view file, std::string_view name);

// An absolute name in its native form, any other beside `file`.
std::string resolveName(std::string_view file, std::string_view name);

}  // namespace qor::os
