// From a target text to a block path and a parameter.
#include "blocks/param/target.hpp"

#include <algorithm>

#include "simulink/h/numberText.hpp"
#include "simulink/h/numeric.hpp"
#include "simulink/h/text.hpp"

namespace qor {

bool isRelativeTarget(std::string_view text) {
    return withoutLeadingBlanks(text).starts_with('.');
}

Target paramTargetSplit(std::string_view text, std::string_view system) {
    text = withoutOuterBlanks(text);
    std::string path(textBefore(text, ":"));
    if (isRelativeTarget(text))
        path.replace(0, 1, enclosingSystem(system));
    else if (path.starts_with('/') || path.starts_with('\\'))
        path.erase(0, 1);
    return {withSlashesForDots(path), std::string(textBehind(text, ":"))};
}

std::optional<Element> elementOf(std::string_view parameter) {
    std::string_view indexText = textBehind(parameter, "[");
    const std::optional<std::int64_t> index = scanInteger(indexText, Radix::ByPrefix);
    if (!index)
        return std::nullopt;
    return Element{std::string(textBefore(parameter, "[")), toInt(static_cast<double>(*index))};
}

std::string_view enclosingSystem(std::string_view path) {
    const std::size_t last = path.rfind('/');
    return last == std::string_view::npos ? path : path.substr(0, last + 1);
}

std::string withSlashesForDots(std::string_view path) {
    std::string converted(path);
    std::replace(converted.begin(), converted.end(), '.', '/');
    return converted;
}

}  // namespace qor
