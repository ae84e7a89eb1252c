// The text that names a parameter of another block: path:name, or path:name[index] for one element. Knows no host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Longer ones are refused: cut off, they could name another block.
constexpr std::size_t kLongestTargetText = 254;
constexpr std::size_t kLongestBlockPath = 255;

struct Target {
    std::string path;       // of the block, in the host's form
    std::string parameter;  // all that follows the colon, with the index if there is one
};

struct Element {
    std::string name;  // of the parameter, without the index
    int index = 0;     // from 0, in reading order
};

constexpr bool isTargetText(std::string_view text) {
    return text.size() <= kLongestTargetText && text.find(':') != std::string_view::npos;
}

// It starts with '.', so resolving it takes the current system.
bool isRelativeTarget(std::string_view text);

// `system` is what the host's gcs answers.
Target paramTargetSplit(std::string_view text, std::string_view system);

// None when no readable index follows a '['; the host then gets the parameter part as it is.
std::optional<Element> elementOf(std::string_view parameter);

// Up to and including the last '/', or all of a path without one.
std::string_view enclosingSystem(std::string_view path);

std::string withSlashesForDots(std::string_view path);

}  // namespace qor
