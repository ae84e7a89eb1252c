// Calls of the host's functions by name. All that the blocks pass and get back is text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace qor {

enum class OnHostError {
    Return,     // the call fails, and `lasterr` tells why
    StopModel,  // the host ends the run
};

// A function with one result: get_param, gcs, bdroot, lasterr. Nothing if it fails.
std::optional<std::string> askHost(const char* function, std::initializer_list<std::string> arguments = {},
                                   OnHostError onError = OnHostError::Return);

// A function without a result: set_param. False if it fails.
bool tellHost(const char* function, std::initializer_list<std::string> arguments,
              OnHostError onError = OnHostError::Return);

// The whole file name of the top-level model; empty while the model has never been saved.
std::string blkGetModelFileName();

}  // namespace qor
