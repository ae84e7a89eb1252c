// Reading and writing the dialog parameters of other blocks through the host's get_param and set_param.
// A failure never stops the model, and each block decides which failures are worth a message.
#pragma once

#include <optional>
#include <string>

#include "blocks/param/target.hpp"

namespace qor {

enum class Outcome {
    Done,
    Refused,     // the host was not asked: the path is empty or too long, or the value cannot be written
    HostFailed,  // lastHostError() tells why
    NoSuchElement,
};

struct ParamText {
    Outcome outcome = Outcome::Done;
    std::string text{};
    bool isElement = false;
};

// The whole parameter. The parameter part goes to the host as it is.
ParamText readParam(const Target& target);
Outcome writeParam(const Target& target, const std::string& text);

// One element if the target has an index, else the whole parameter.
ParamText readValue(const Target& target);

enum class Echo { No, Yes };  // of the set_param call, on the command window
Outcome writeValue(const Target& target, const std::string& text, Echo echo = Echo::No);

// Prints "<reporter> error: <the host's report of its last failure>".
void reportHostError(const char* reporter);

// What gcs answers. A failure is reported.
std::optional<std::string> askCurrentSystem(const char* reporter);

}  // namespace qor
