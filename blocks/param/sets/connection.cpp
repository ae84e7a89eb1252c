// From the connection texts and the prefix of parsets to targets.
#include "blocks/param/sets/connection.hpp"

#include <vector>

#include "simulink/h/text.hpp"

namespace qor {
namespace {

// Turns the dialog's texts into targets in two strands. A connection text is trimmed and classed
// as a list or a single entry, from which the entry for one set is picked; the prefix text and the
// current system give the scope. Joining entry and scope yields the block path and parameter name.
// An entry's name is a view into its connection's text, so the connection must outlive it.
constexpr std::string_view kEntrySeparators = ",;";

}  // namespace

Connection parseConnection(std::string_view text) {
    Connection connection{std::string(withoutLeadingSpace(textBefore(text, "\n")))};
    connection.isList = !restOf(connection).empty();
    return connection;
}

std::string_view headOf(const Connection& connection) {
    return textBefore(connection.text, kEntrySeparators);
}

std::string_view restOf(const Connection& connection) {
    return withoutLeadingSpace(textBehind(connection.text, kEntrySeparators));
}

Entry entryOf(const Connection& connection, int set) {
    if (!isPresent(connection))
        return {SetCode::NoEntry};
    std::string_view text = connection.text;
    // A single entry answers for every set. A list is indexed from 0: in "a:K,b:K" set 1 is b:K
    // and set 2 has no entry.
    if (connection.isList) {
        const std::vector<std::string_view> entries = splitText(text, kEntrySeparators);
        if (static_cast<std::size_t>(set) >= entries.size())
            return {SetCode::NoEntry};
        text = entries[static_cast<std::size_t>(set)];
    }

    const std::string_view name = firstWord(text);
    // Unlike a missing entry, a blank one between separators is a fault.
    if (name.empty())
        return {SetCode::EmptyEntry};
    if (name.find(':') == std::string_view::npos)
        return {SetCode::EntryWithoutColon};
    return {SetCode::Ok, name};
}

BlockScope scopeOf(std::string_view prefixText, std::string_view currentSystem) {
    BlockScope scope{std::string(enclosingSystem(currentSystem)),
                     withSlashesForDots(withoutTrailingBlanks(prefixText))};
    // The test needs the raw text, since the dots in the prefix are slashes by now. In system m/a/
    // the prefix .sub becomes m/a/sub/.
    if (prefixText.starts_with('.'))
        scope.prefix.replace(0, 1, scope.system);
    if (!scope.prefix.empty() && !scope.prefix.ends_with('/'))
        scope.prefix += '/';
    return scope;
}

Target targetOf(const Entry& entry, const BlockScope& scope) {
    const std::string block(textBefore(entry.name, ":"));
    // Only without a prefix does a leading dot mean the system: .gain:K in m/a/ is parameter K of
    // m/a/gain.
    const bool isRelative = scope.prefix.empty() && block.starts_with('.');
    return {isRelative ? scope.system + block.substr(1) : scope.prefix + block,
            std::string(textBehind(entry.name, ":"))};
}

}  // namespace qor
