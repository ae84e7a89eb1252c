// The dialog that the setters and the getters share: a target and a mode.
#pragma once

#include <optional>

#include "blocks/param/hostParam.hpp"
#include "simulink/h/blkmacrs.hpp"

namespace qor {

enum class AccessParam { Target, Mode };

constexpr ParamDecl kValueAccessParams[] = {{"target", ParamKind::Text}, {"mode"}};
constexpr ParamDecl kArrayAccessParams[] = {{"target", ParamKind::Text}, {"mode"}, {"unused", ParamKind::Any}};

inline bool waitsForTrigger(SimStruct* S) {
    constexpr double kOnTrigger = 1;
    return param(S, AccessParam::Mode) == kOnTrigger;
}

// Runs at the start and whenever the dialog changes, so an idle step has no text to look at.
template <class Work>
void checkTargetText(SimStruct* S) {
    workOf<Work>(S).hasTarget = isTargetText(paramText(S, AccessParam::Target));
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
