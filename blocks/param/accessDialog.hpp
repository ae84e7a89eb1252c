// The dialog that the setters and the getters share: a target and a mode.
#pragma once

#include <optional>

#include "blocks/param/hostParam.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {

enum class AccessParam { Target, Mode };

constexpr ParamDecl kValueAccessParams[] = {{"target", ParamKind::Text}, {"mode"}};
constexpr ParamDecl kArrayAccessParams[] = {{"target", ParamKind::Text}, {"mode"}, {"unused", ParamKind::Any}};

// Of the mode as it was last finite.
inline bool waitsForTrigger(double mode) {
    constexpr double kOnTrigger = 1;
    return mode == kOnTrigger;
}

// Runs at the start and whenever the dialog changes, so an idle step has no text to look at. A mode that is not
// finite gives way to the last finite one.
template <class Work>
void takeDialog(SimStruct* S) {
    Work& work = workOf<Work>(S);
    work.hasTarget = isTargetText(paramText(S, AccessParam::Target));
    work.mode = heldValue(param(S, AccessParam::Mode), work.mode);
}

// None, and a message, when the target is relative and the host cannot tell the current system.
inline std::optional<Target> resolveTarget(SimStruct* S, const char* reporter) {
    const std::string text = paramText(S, AccessParam::Target);
    const std::optional<std::string> system = isRelativeTarget(text) ? askCurrentSystem(reporter) : "";
    if (!system)
        return std::nullopt;
    return paramTargetSplit(text, *system);
}

}  // namespace qor
