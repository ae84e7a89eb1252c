// The one place that calls mexCallMATLAB and handles its arrays and its trap flag.
#include "simulink/h/hostCall.hpp"

#include <vector>

#include "simulink/h/blkmacrs.hpp"

namespace qor {
namespace {

bool callHost(const char* function, std::initializer_list<std::string> texts, OnHostError onError, mxArray** result) {
    std::vector<mxArray*> arguments;
    for (const std::string& text : texts)
        arguments.push_back(mxCreateString(text.c_str()));

    mexSetTrapFlag(onError == OnHostError::Return);
    const int status =
        mexCallMATLAB(result ? 1 : 0, result, static_cast<int>(arguments.size()), arguments.data(), function);
    mexSetTrapFlag(0);

    for (mxArray* argument : arguments)
        mxDestroyArray(argument);
    return status == 0;
}

}  // namespace

std::optional<std::string> askHost(const char* function, std::initializer_list<std::string> arguments,
                                   OnHostError onError) {
    mxArray* result = nullptr;
    if (!callHost(function, arguments, onError, &result))
        return std::nullopt;
    std::string text = textOf(result);
    mxDestroyArray(result);
    return text;
}

bool tellHost(const char* function, std::initializer_list<std::string> arguments, OnHostError onError) {
    return callHost(function, arguments, onError, nullptr);
}

std::string blkGetModelFileName() {
    const std::string model = askHost("bdroot", {}, OnHostError::StopModel).value_or("");
    return askHost("get_param", {model, "filename"}, OnHostError::StopModel).value_or("");
}

}  // namespace qor
