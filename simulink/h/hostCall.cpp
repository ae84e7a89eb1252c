// The one place that calls the host by name and handles its arrays and its exceptions.
#include "simulink/h/hostCall.hpp"

#include <mex.h>

#include <cstdio>
#include <vector>

#include "simulink/h/blkmacrs.hpp"

namespace qor {
namespace {

std::optional<std::string> lastError = "";  // no call has failed yet

// A call whose failure comes back as an exception: the host ends no method of ours, so nothing here is skipped.
mxArray* callTrapped(const char* function, std::span<mxArray*> arguments, mxArray** result) {
    return mexCallMATLABWithTrap(result ? 1 : 0, result, static_cast<int>(arguments.size()), arguments.data(),
                                 function);
}

// The exception's message without links, as the host's getReport puts it; nothing if even that fails.
std::optional<std::string> reportOf(mxArray* exception) {
    mxArray* arguments[] = {exception, mxCreateString("basic"), mxCreateString("hyperlinks"), mxCreateString("off")};
    mxArray* report = nullptr;
    mxArray* failure = callTrapped("getReport", arguments, &report);
    for (mxArray* argument : std::span(arguments).subspan(1))
        mxDestroyArray(argument);
    if (failure) {
        mxDestroyArray(failure);
        return std::nullopt;
    }
    std::string text = textOf(report);
    mxDestroyArray(report);
    return text;
}

bool callHost(const char* function, std::initializer_list<std::string> texts, mxArray** result) {
    std::vector<mxArray*> arguments;
    for (const std::string& text : texts)
        arguments.push_back(mxCreateString(text.c_str()));
    mxArray* exception = callTrapped(function, arguments, result);
    for (mxArray* argument : arguments)
        mxDestroyArray(argument);
    if (!exception)
        return true;
    lastError = reportOf(exception);
    mxDestroyArray(exception);
    return false;
}

// The host reads the message after the method has returned, and the model stops at the first.
void stopModel(SimStruct* S, const char* function) {
    static char message[512];
    if (lastError)
        std::snprintf(message, sizeof message, "%s", lastError->c_str());
    else
        std::snprintf(message, sizeof message, "the host's %s failed", function);
    ssSetErrorStatus(S, message);
}

}  // namespace

std::optional<std::string> askHost(const char* function, std::initializer_list<std::string> arguments) {
    mxArray* result = nullptr;
    if (!callHost(function, arguments, &result))
        return std::nullopt;
    std::string text = textOf(result);
    mxDestroyArray(result);
    return text;
}

bool tellHost(const char* function, std::initializer_list<std::string> arguments) {
    return callHost(function, arguments, nullptr);
}

const std::optional<std::string>& lastHostError() {
    return lastError;
}

std::optional<std::string> askHostOrStop(SimStruct* S, const char* function,
                                         std::initializer_list<std::string> arguments) {
    std::optional<std::string> answer = askHost(function, arguments);
    if (!answer)
        stopModel(S, function);
    return answer;
}

bool tellHostOrStop(SimStruct* S, const char* function, std::initializer_list<std::string> arguments) {
    const bool done = tellHost(function, arguments);
    if (!done)
        stopModel(S, function);
    return done;
}

std::string blkGetModelFileName(SimStruct* S) {
    const std::optional<std::string> model = askHostOrStop(S, "bdroot");
    return model ? askHostOrStop(S, "get_param", {*model, "filename"}).value_or("") : "";
}

}  // namespace qor
