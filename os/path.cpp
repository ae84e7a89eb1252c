// The rules for file names that both systems share.
#include "os/path.hpp"

#include <algorithm>

namespace qor::os {
namespace {

// Works on the text of names alone and does not ask the file system. Both kinds of slash part a
// name on either system, and kSeparator tells which system it is. resolveName builds on the other
// functions to place a name beside a given file.
bool isPosix() {
    return kSeparator == '/';
}

}  // namespace

// A drive counts on both systems, a leading slash only where it is the separator.
bool isAbsolute(std::string_view name) {
    const bool hasDrive = name.size() >= 2 && name[1] == ':';
    return hasDrive || (isPosix() && name.starts_with('/'));
}

bool areSameName(std::string_view first, std::string_view second) {
    const auto folded = [](char letter) {
        return !isPosix() && letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter;
    };
    return std::ranges::equal(first, second, {}, folded, folded);
}

std::string nativeName(std::string_view name) {
    std::string native(name);
    std::replace(native.begin(), native.end(), '\\', kSeparator);
    return native;
}

std::string_view folderOf(std::string_view name) {
    const std::size_t last = name.find_last_of("\\/");
    return name.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::size_t extensionStart(std::string_view name) {
    const std::size_t last = name.find_last_of(".\\/");
    // A separator behind the last dot means that the dot belongs to a folder: "a.b/c" has no
    // extension and gives its size, 5.
    return last != std::string_view::npos && name[last] == '.' ? last : name.size();
}

std::string withoutParentSteps(std::string_view name) {
    constexpr std::string_view kParentStep = "../";
    std::string kept;
    for (const char character : name) {
        kept += character;
        // Tested after each character, so a step that forms when another is removed goes too:
        // "....//x" ends as "x".
        if (kept.ends_with(kParentStep))
            kept.resize(kept.size() - kParentStep.size());
    }
    return kept;
}

std::string besideFile(std::string_view file, std::string_view name) {
    std::string folder(folderOf(file));
    if (!folder.empty())
        folder.back() = kSeparator;
    return folder + nativeName(name);
}

std::string resolveName(std::string_view file, std::string_view name) {
    return isAbsolute(name) ? nativeName(name) : besideFile(file, name);
}

}  // namespace qor::os
