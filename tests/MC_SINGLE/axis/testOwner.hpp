// TestOwner: a command that keeps one acceleration for a time, whatever the axis's limits, and then ends as told.
// Its inputs are Axis, Execute, Acceleration, Duration, BufferMode and Ending.
#pragma once

namespace qor::test {

constexpr int kAborting = 1;
constexpr int kBuffered = 2;

enum Ending { Finish, Fail, StopTheAxis, WriteNaN, AbandonSuperimposed };

}  // namespace qor::test
