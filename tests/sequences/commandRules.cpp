// What must hold for the status outputs of every command.
#include "simulink/h/errors.hpp"
#include "tests/sequences/rules.hpp"

namespace qor::test {
namespace {

constexpr size_t kPatience = 5;  // steps, in which a command may stand about although nothing holds it up

// The outputs

// When a master fails, a cam and a combination show the error at once and drive the slave for one more step.
bool isRunOutExempt(const CommandTrace& command, size_t k) {
    const CommandStep& now = command.steps[k];
    return isOneOf(command.kind, {Kind::CamIn, Kind::CombineAxes}) && now.active && now.error &&
           !command.steps[k - 1].error && (now.errorId == kErrAxisFailed || now.errorId == kErrStateRefuses);
}

const char* contradictionIn(const CommandStep& now) {
    if (now.busy + now.results() > 1)
        return "shows more than one of Busy, Done, CommandAborted and Error";
    if ((now.active && !now.busy) || (now.reached && !now.active))
        return "is Active or in sync without being Busy";
    const bool codeAborts = now.errorId == kErrCommandAborted;
    const bool tellsItWaits = now.busy && !now.active && now.errorId == kWaitingForAxis;
    if (((now.busy || now.done) && isError(now.errorId) && !tellsItWaits) || (now.aborted && !codeAborts) ||
        (now.error && (codeAborts || !isError(now.errorId))))
        return "shows a code that does not fit its outputs";
    return nullptr;
}

// A coupling that fails while Execute is 0 shows that on ErrorID alone, and a cam ends with its table without a result.
bool isSilentEndExempt(const CommandTrace& command, const CommandStep& now) {
    return isCoupling(command.kind) && (isError(now.errorId) ? !now.execute : command.endsWithTable);
}

const char* wrongTurn(const CommandTrace& command, const CommandStep& was, const CommandStep& now) {
    const bool shows = now.busy || now.results() > 0;
    const bool keepsResult =
        now.done == was.done && now.aborted == was.aborted && now.error == was.error && now.errorId == was.errorId;
    if (was.busy && !shows && !isSilentEndExempt(command, now))
        return "ends without a result";
    if (was.results() > 0 && was.execute && now.execute && !keepsResult)
        return "changes its result";
    if (!was.busy && !now.execute && shows && !(was.execute && keepsResult))
        return "shows something without Execute";
    if (!was.busy && !was.execute && now.execute && !shows)
        return "ignores Execute";
    return nullptr;
}

// Channels

// On an axis that is idle a superimposed move takes the main channel, and leaves its own to the next one.
bool mayRunOnMainChannel(const Trace& trace, const CommandTrace& command, size_t k) {
    if (command.kind != Kind::Superimposed)
        return false;
    const AxisTrace& axis = trace.axes[command.axis];
    return std::abs(axis.steps[lifeUpTo(command, k).started].velocity) < velocityTolerance(axis);
}

// A stop of the group that another one has replaced stays Active until that has done the braking.
bool areStopsOfGroup(const CommandTrace& a, const CommandTrace& b) {
    return isGroupStop(a) && isGroupStop(b);
}

bool isSharingExempt(const Trace& trace, const CommandTrace& a, const CommandTrace& b, size_t k) {
    return mayRunOnMainChannel(trace, a, k) || mayRunOnMainChannel(trace, b, k) || hasHandedOver(trace, a, k) ||
           hasHandedOver(trace, b, k) || areStopsOfGroup(a, b);
}

// Progress

bool isMoving(const Trace& trace, const CommandTrace& command, size_t k) {
    return std::ranges::any_of(trace.axes, [&](const AxisTrace& axis) {
        return (command.axis == kTheGroup || command.axis == axis.index) && axis.steps[k].velocity != 0;
    });
}

// A superimposed move that ends beneath the group leaves the state at DiscreteMotion.
bool isHeldByGroup(const AxisTrace& axis, size_t k) {
    while (k > 0 && axis.steps[k].state == Discrete)
        --k;
    return axis.steps[k].state == InGroup;
}

bool isHeldUp(const Trace& trace, const CommandTrace& command, size_t k) {
    if (command.axis == kTheGroup ? isMoving(trace, command, k) : isHeldByGroup(trace.axes[command.axis], k))
        return true;
    return anyCommand(trace, command.axis, k, k, [](const CommandTrace& other, size_t at) {
        return other.steps[at].active || (other.steps[at].busy && other.holdsForWindow);
    });
}

}  // namespace

Verdict judgeOutputs(const Trace& trace, const CommandTrace& command) {
    for (size_t k = 1; k < trace.size; ++k) {
        if (isRunOutExempt(command, k))
            continue;
        const char* fault = contradictionIn(command.steps[k]);
        fault = fault ? fault : wrongTurn(command, command.steps[k - 1], command.steps[k]);
        if (fault)
            return faultAt(k, command.name, ' ', fault);
    }
    return {};
}

// A block that has run before the one that takes its channel learns of that in its next step.
Verdict judgeChannel(const Trace& trace, const CommandTrace& command) {
    for (const CommandTrace* later = &command + 1; later != std::to_address(trace.commands.end()); ++later) {
        if (later->axis != command.axis || isSuperimposed(*later) != isSuperimposed(command))
            continue;
        for (size_t k = 0; k + 1 < trace.size; ++k)
            if (command.steps[k].active && later->steps[k].active && command.steps[k + 1].active &&
                !isSharingExempt(trace, command, *later, k))
                return faultAt(k, command.name, " is Active on one channel with ", later->name);
    }
    return {};
}

// A path has to begin where the group stands, within a step at the group's velocity in each coordinate. Those behind a
// path that the group refuses take its code. So does the path itself, unless a stop or a halt in the same step gives
// it another.
bool isPathRefusal(const Trace& trace, size_t k) {
    const auto isRefused = [](const CommandTrace& path, size_t at) {
        const CommandStep& now = path.steps[at];
        return path.kind == Kind::Path && at > 0 && path.steps[at - 1].busy && (now.error || now.aborted);
    };
    return anyCommand(trace, kTheGroup, before(k, 2), k + 2, isRefused);
}

// Where the axes bear the path's limits, every command is valid by them. It may be refused only for the state of the
// group, for a coordinate system other than that of a motion which still runs out beneath, or for a path that does not
// begin where the group stands. It fails only after an axis has stopped.
Verdict judgeRefusals(const Trace& trace, const CommandTrace& command) {
    if (trace.rig != Rig::LoneGroup)
        return {};
    const size_t trip = firstTrip(trace);
    for (size_t k = 1; k < trip; ++k) {
        const CommandStep& now = command.steps[k];
        if (!now.error || command.steps[k - 1].error)
            continue;
        const int code = now.errorId;
        if (code == kErrStateRefuses || code == kErrCoordSystemMismatch ||
            (code == kErrWouldJump && isPathRefusal(trace, k)))
            continue;
        return faultAt(k, command.name, " fails with ", now.errorId, " although it is within every limit");
    }
    return {};
}

Verdict judgeProgress(const Trace& trace, const CommandTrace& command) {
    for (size_t k = 0, idle = 0; k < trace.size; ++k) {
        const CommandStep& now = command.steps[k];
        idle = now.busy && !now.active && !isHeldUp(trace, command, k) ? idle + 1 : 0;
        if (idle > kPatience)
            return faultAt(k, command.name, " waits although nothing holds it up");
    }
    if (command.steps.back().active && !isEndless(command.kind))
        return faultAt(lifeUpTo(command, trace.size - 1).activated, command.name, " never ends");
    return {};
}

}  // namespace qor::test
