// Calls of the host's functions by name. All that the blocks pass and get back is text. A failure always comes back
// to the caller, which decides whether it stops the model.
#pragma once

#include <simstruc.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace qor {

// A function with one result: get_param, gcs, bdroot. Nothing if it fails.
std::optional<std::string> askHost(const char* function, std::initializer_list<std::string> arguments = {});

// A function without a result: set_param. False if it fails.
bool tellHost(const char* function, std::initializer_list<std::string> arguments);

// The host's report of the last call that failed, empty before the first; nothing when the report itself could not
// be had.
const std::optional<std::string>& lastHostError();

// As askHost and tellHost, but a failure stops the model: the block's error status is the host's report.
std::optional<std::string> askHostOrStop(SimStruct* S, const char* function,
                                         std::initializer_list<std::string> arguments = {});
bool tellHostOrStop(SimStruct* S, const char* function, std::initializer_list<std::string> arguments);

// The whole file name of the top-level model; empty while the model has never been saved. A host that cannot
// answer stops the model.
std::string blkGetModelFileName(SimStruct* S);

}  // namespace qor
