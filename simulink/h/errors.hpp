// The codes that blocks show on ErrorID. 0 is success, -1 to -99 are warnings, -100 and below are errors.
// A code that only one family knows is named in that family's folder.
#pragma once

namespace qor {

constexpr int kOk = 0;
constexpr int kWarning = -1;  // nothing to do, or a limit that is passed without harm
constexpr int kWarnLimitsReplaced = -4;

constexpr int kErrGeneric = -100;
constexpr int kErrInternal = -101;
constexpr int kErrInvalidValue = -103;
constexpr int kErrNotSupported = -105;
constexpr int kErrInvalidKind = -106;
constexpr int kErrSystemCall = -111;
constexpr int kErrArraySize = -213;
constexpr int kErrSyntax = -220;
constexpr int kErrFileNotFound = -307;
constexpr int kErrFileWrite = -310;

constexpr int kErrInvalidParameter = -700;
constexpr int kErrErrorStop = -701;  // also a state that cannot be reached, or a value outside its table
constexpr int kErrNotReachable = -702;
constexpr int kErrStateRefuses = -703;
constexpr int kErrTorqueLimit = -704;
constexpr int kErrTimeLimit = -705;
constexpr int kErrDistanceLimit = -706;
constexpr int kErrWouldJump = -707;
constexpr int kErrAxisFailed = -708;
constexpr int kErrDriveFault = -709;
constexpr int kErrPositionLimit = -710;
constexpr int kErrVelocityLimit = -711;
constexpr int kErrAccelerationLimit = -712;
constexpr int kErrLimitSwitch = -713;
constexpr int kErrPositionLag = -714;
constexpr int kErrCoordSystemMismatch = -716;
constexpr int kErrNoReference = -720;
constexpr int kErrNoSolution = -720;
constexpr int kErrCommandAborted = -722;
constexpr int kErrStepMismatch = -723;
constexpr int kWaitingForAxis = -724;  // shown by profile and torque commands; counts as Busy

constexpr bool isError(int code) {
    return code <= kErrGeneric;
}

}  // namespace qor
