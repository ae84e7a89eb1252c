// The connections of parsets: which parameter of which block holds a value in each set. Knows no host.
#pragma once

#include <string>
#include <string_view>

#include "blocks/param/sets/setCode.hpp"
#include "blocks/param/target.hpp"

namespace qor {

struct Connection {
    std::string text;  // block:parameter, or a list of these with one for each set; empty when not connected
    bool isList = false;
};

struct Entry {
    SetCode code = SetCode::Ok;
    std::string_view name{};  // block:parameter, as the file holds it; a view into the connection
};

// Only the first line of the dialog's text counts.
Connection parseConnection(std::string_view text);

inline bool isPresent(const Connection& connection) {
    return !connection.text.empty();
}

// A list's first entry and all behind it, as written. Of any other connection the rest is empty.
std::string_view headOf(const Connection& connection);
std::string_view restOf(const Connection& connection);

Entry entryOf(const Connection& connection, int set);

// What stands in front of the block names.
struct BlockScope {
    std::string system;  // the one that holds the parsets block, with its '/'
    std::string prefix;  // empty, or ends in '/'
};

BlockScope scopeOf(std::string_view prefixText, std::string_view currentSystem);

Target targetOf(const Entry& entry, const BlockScope& scope);

}  // namespace qor
