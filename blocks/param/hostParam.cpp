// Whole parameters and single elements, read and written through the host.
#include "blocks/param/hostParam.hpp"

#include "blocks/param/matrix.hpp"
#include "simulink/h/hostCall.hpp"
#include "simulink/h/message.hpp"

namespace qor {
namespace {

// Parameters pass to and from the host as whole texts, by get_param and set_param, and a path that
// is empty or too long is refused before the host is asked. An index in the target is dealt with
// on this side: reading picks the element out of the whole text, while writing fetches that text,
// exchanges the element and sends everything back. Writing an element therefore takes two host
// calls and fails if the first one does.
constexpr int kNoIndex = -1;

bool hasUsablePath(const Target& target) {
    return !target.path.empty() && target.path.size() <= kLongestBlockPath;
}

// The parameter's present text with the one element exchanged.
ParamText paramElementReplace(const Target& whole, int index, const std::string& element) {
    ParamText present = readParam(whole);
    if (present.outcome != Outcome::Done)
        return present;
    // Indices count from 0: index 1 of [1 2 3] with the element 9 gives [1 9 3].
    std::optional<std::string> replaced = matrixTextReplaceElement(present.text, index, element);
    return replaced ? ParamText{Outcome::Done, std::move(*replaced)} : ParamText{Outcome::NoSuchElement};
}

}  // namespace

ParamText readParam(const Target& target) {
    if (!hasUsablePath(target))
        return {Outcome::Refused};
    std::optional<std::string> text = askHost("get_param", {target.path, target.parameter});
    return text ? ParamText{Outcome::Done, std::move(*text)} : ParamText{Outcome::HostFailed};
}

Outcome writeParam(const Target& target, const std::string& text) {
    if (!hasUsablePath(target))
        return Outcome::Refused;
    return tellHost("set_param", {target.path, target.parameter, text}) ? Outcome::Done : Outcome::HostFailed;
}

ParamText readValue(const Target& target) {
    const std::optional<Element> element = elementOf(target.parameter);
    ParamText whole = readParam(element ? Target{target.path, element->name} : target);
    if (!element || whole.outcome != Outcome::Done)
        return whole;
    // The view points into whole.text, so it is copied before that text goes. The flag set with it
    // lets booleanOf choose the radix for an element.
    const std::optional<std::string_view> found = matrixTextFindElement(whole.text, element->index);
    return found ? ParamText{Outcome::Done, std::string(*found), true} : ParamText{Outcome::NoSuchElement};
}

Outcome writeValue(const Target& target, const std::string& text, Echo echo) {
    const std::optional<Element> element = elementOf(target.parameter);
    const Target whole = element ? Target{target.path, element->name} : target;
    const ParamText next = element ? paramElementReplace(whole, element->index, text) : ParamText{Outcome::Done, text};
    // If the present text cannot be read or lacks the element, nothing is echoed or written.
    if (next.outcome != Outcome::Done)
        return next.outcome;
    // Printed ahead of the call, so the echo also appears for a write that then fails. It shows
    // the text of the element, not of the whole matrix, and -1 where there is no index.
    if (echo == Echo::Yes) {
        blkPrintf("set_param('%s','%s','%s',%i)\n", target.path.c_str(), target.parameter.c_str(), text.c_str(),
                  element ? element->index : kNoIndex);
    }
    return writeParam(whole, next.text);
}

void reportHostError(const char* reporter) {
    if (const std::optional<std::string>& error = lastHostError())
        blkPrintf("%s error: %s\n", reporter, error->c_str());
    else
        blkPrintf("%s error calling mexCallMATLAB()\n", reporter);
}

std::optional<std::string> askCurrentSystem(const char* reporter) {
    std::optional<std::string> system = askHost("gcs");
    if (!system)
        reportHostError(reporter);
    return system;
}

}  // namespace qor
