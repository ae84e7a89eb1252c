// The result codes of the script block, beyond those that all blocks share.
#pragma once

#include "simulink/h/errors.hpp"

namespace qor::script {

constexpr int kSuspended = -1;

// Results that a script gets from its handles; loading an image may fail with kErrRead too.
constexpr int kDeviceError = -1;
constexpr int kErrRead = -309;
constexpr int kErrTryAgain = kErrRead;  // a socket has nothing to give, or no room, just now

// Failures of a run
constexpr int kErrHandleNotOpen = -204;
constexpr int kErrNumeric = -500;
constexpr int kErrDivisionByZero = -501;
constexpr int kErrStack = -502;
constexpr int kErrInstruction = -503;
constexpr int kErrCodeAddress = -504;
constexpr int kErrUnsetCell = -506;
constexpr int kErrRange = -507;
constexpr int kErrArrayBounds = -508;

// Failures of a compilation
constexpr int kErrPreprocessor = -1000;
constexpr int kErrInputTooDeep = -2000;

}  // namespace qor::script
