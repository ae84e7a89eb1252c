// What every call into the operating system answers: done, would block, or failed with the system's error number.
#pragma once

namespace qor::os {

enum class Status { Done, WouldBlock, Failed };

struct Result {
    Status status = Status::Done;
    int error = 0;  // errno or GetLastError of the call that failed; messages and outputs show it as it is

    bool done() const { return status == Status::Done; }
    bool wouldBlock() const { return status == Status::WouldBlock; }
    bool failed() const { return status == Status::Failed; }
};

constexpr Result kDone{};
constexpr Result kWouldBlock{Status::WouldBlock};

constexpr Result failure(int error) {
    return {Status::Failed, error};
}

// For a call that also gives a value:  auto [opened, file] = os::openFile(name, os::Access::Read);
template <class Value>
struct ResultOf {
    Result result;
    Value value{};
};

}  // namespace qor::os
