// Records as commands of the axes group, the sequence handshake, the dwell and the M codes.
#include "blocks/MC_COORD/gcode/feed.hpp"

#include <algorithm>
#include <utility>

namespace qor::gcode {
namespace {

constexpr int kSequenceNumbers = 2048;
constexpr int kStepsToLeaveDwell = 2;  // from its release until the group has moved its queue up
constexpr std::size_t kPlaces = 3;     // in the group's queue; the oldest record belongs in the first
constexpr int kCoordinateA = 3;        // among the group's, behind X, Y and Z

std::array<GroupCommand*, kPlaces> queueOf(AxesGroupRecord& group) {
    return {&group.mainCommand, &group.nextCommand, &group.nextNextCommand};
}

// Kept for its owner when the queue moved up, and not filled again yet.
bool isReserved(const GroupCommand& place, const SimStruct* S) {
    return place.owner == S && place.word.kind == GroupCommandKind::None;
}

// Commands

bool runsAtFeed(RecordType type) {
    return type != RecordType::Dwell && type != RecordType::Rapid;
}

// A dwell is a stream without samples: the group holds its start until it is released.
GroupCommandKind kindOf(RecordType type, const GroupSettings& settings) {
    if (isArc(type)) {
        // A group with two translations looks at its plane from -z.
        const bool clockwise = (type == RecordType::Clockwise) != (settings.nLinear == 2);
        return clockwise ? GroupCommandKind::Clockwise : GroupCommandKind::Counterclockwise;
    }
    if (type == RecordType::Dwell)
        return GroupCommandKind::Stream;
    return type == RecordType::Rapid ? GroupCommandKind::Direct : GroupCommandKind::Line;
}

// Only a corner arc between rapids can be without a feed.
double velocityOf(const NcRecord& record, const GroupSettings& settings) {
    return runsAtFeed(record.type) && record.feed > 0 ? std::min(record.feed, settings.groupMaxVelocity)
                                                      : settings.groupMaxVelocity;
}

BufferMode bufferModeOf(const RecordQueue& records, std::size_t place, BufferMode chosen) {
    if (place == 0)
        return chosen;
    const bool waits = chosen == BufferMode::Aborting || records[place].type == RecordType::Dwell ||
                       !runsAtFeed(records[place - 1].type);
    return waits ? BufferMode::Buffered : chosen;
}

GroupCommand commandFor(const Feed& feed, const RecordQueue& records, std::size_t place, const GroupSettings& settings,
                        const SimStruct* S, const Transition& transition) {
    const NcRecord& record = records[place];
    GroupCommand command;
    command.owner = S;
    command.word = {
        .kind = kindOf(record.type, settings),
        .bufferMode = bufferModeOf(records, place, transition.bufferMode),
        .transitionMode = record.type == RecordType::Dwell ? TransitionMode::None : transition.mode,
        .coordSystem = CoordSystem::Pcs,
        .keepsOwner = place == kPlaces - 1,
        .sequenceNumber = (feed.sequenceNumber + static_cast<int>(place)) % kSequenceNumbers,
    };
    GroupCommandSlot& slot = command.slot;
    slot.transitionParameter = transition.parameter;
    slot.velocity = velocityOf(record, settings);
    slot.acceleration = settings.groupMaxAcceleration;
    slot.jerk = settings.groupMaxJerk;
    storeVector3(record.end, slot.target.data(), settings.nCoords);
    storeVector3(record.rotary, &slot.target[kCoordinateA], settings.nCoords - kCoordinateA);
    slot.centre = record.centre;
    slot.normal = {0, 0, 1};
    if (place > 0)
        slot.meantStart = records[place - 1].end;
    return command;
}

void gcodeSendCurrent(Feed& feed, const RecordQueue& records, AxesGroupRecord& group, const SimStruct* S,
                      const Transition& transition) {
    const GroupCommand command = commandFor(feed, records, 0, group.settings, S, transition);
    if (transition.bufferMode == BufferMode::Aborting) {
        abortWith(group, command);
        feed.hasRaisedNotice = group.groupFlags.mainAborted;
    } else {
        group.mainCommand = command;
    }
}

// Fills the places behind the current command, as far as they are free or reserved, and frees those without a record.
void gcodeSendNext(const Feed& feed, const RecordQueue& records, AxesGroupRecord& group, const SimStruct* S,
                   const Transition& transition) {
    const auto queue = queueOf(group);
    for (std::size_t place = 1; place < kPlaces; ++place) {
        GroupCommand& command = *queue[place];
        if (isReserved(command, S))
            command = {};
        if (!command.owner && place < records.size() && queue[place - 1]->owner == S)
            command = commandFor(feed, records, place, group.settings, S, transition);
    }
}

// M codes

void applyMCode(MachineSignals& signals, int code, double spindleSpeed) {
    switch (code) {
    case kSpindleClockwise: signals.spindle = spindleSpeed; break;
    case kSpindleCounterclockwise: signals.spindle = 0 - spindleSpeed; break;  // never -0
    case kSpindleOff: signals.spindle = 0; break;
    case kMistOn:
    case kFloodOn: signals.coolant = true; break;
    case kCoolantOff: signals.coolant = false; break;
    default: break;
    }
}

// Those up to the next record's motion.
void gcodeApplyMCodes(MachineSignals& signals, MCodeQueue& codes, int spindleSpeed) {
    for (int code = 0; code != kEndOfCodes && !codes.empty();) {
        code = codes.pop();
        applyMCode(signals, code, spindleSpeed);
    }
}

// The oldest record becomes the one that runs. Without one the program is over, and the last M codes act.
void beginRecord(Feed& feed, Program& program) {
    auto& [reader, compensation] = program;
    if (hasRunToItsEnd(program)) {
        for (MCodeQueue* codes : {&compensation.compensatedMCodeFifo, &reader.mCodeFifo})
            while (!codes->empty())
                gcodeApplyMCodes(feed.signals, *codes, reader.modal.spindleSpeed);
        return;
    }
    const NcRecord& record = compensation.compensatedFifo[0];
    feed.signals.motionType = static_cast<int>(record.type);
    feed.signals.lineNumber = record.lineNumber;
    gcodeApplyMCodes(feed.signals, compensation.compensatedMCodeFifo, record.spindleSpeed);
    feed.dwellCountdown = record.type == RecordType::Dwell ? record.dwellSteps - kStepsToLeaveDwell : 0;
}

// Following the group

// The countdown waits at 1 until the group has started the dwell.
void countDownDwell(Feed& feed, AxesGroupRecord& group, const SimStruct* S) {
    if (feed.dwellCountdown > 1) {
        --feed.dwellCountdown;
    } else if (feed.dwellCountdown == 1 && runningStream(group, S, Channel::Main)) {
        endStream(group, Channel::Main);
        feed.dwellCountdown = 0;
    }
}

int interruptionOf(const AxesGroupRecord& group, const RecordQueue& records, const SimStruct* S) {
    if (group.groupState == GroupState::ErrorStop)
        return group.groupErrorID;
    if (group.groupState != GroupState::Standby && group.groupState != GroupState::Moving)
        return kErrStateRefuses;
    if (group.groupFlags.haltedBy)
        return kErrCommandAborted;
    if (group.mainCommand.owner == S)
        return isError(group.groupErrorID) ? group.groupErrorID : kOk;
    return group.groupFlags.mainAborted || records.size() > 1 ? kErrCommandAborted : kOk;
}

// Whether the record that ran is over. One that has handed over by superposition may outlast the last one.
bool gcodeCheckSequence(const Feed& feed, const AxesGroupRecord& group, const SimStruct* S) {
    if (group.mainCommand.owner == S)
        return group.mainCommand.word.sequenceNumber != feed.sequenceNumber;
    return group.superCommand.owner != S;
}

// Where the group runs before its axes, they put out the end of the program's last record in the step before the group
// lets go of it, and the program ends with that step.
bool showsEndOfLastRecord(const Program& program, const AxesGroupRecord& group, const SimStruct* S) {
    constexpr std::size_t kPassedOn = 1;  // programFifo keeps the record passed on last, which tells where it began
    const bool isLast = program.compensation.compensatedFifo.size() == 1 && hasEnded(program.reader) &&
                        program.reader.programFifo.size() <= kPassedOn;
    return isLast && showsEndOf(group, S);
}

}  // namespace

void withdrawOwnNotice(Feed& feed, AxesGroupRecord& group, const SimStruct* S) {
    if (feed.hasRaisedNotice && (!group.mainCommand.owner || group.mainCommand.owner == S))
        withdrawAbortNotice(group, S);
    feed.hasRaisedNotice = false;
}

void startFeed(Feed& feed, Program& program, AxesGroupRecord& group, const SimStruct* S, const Transition& transition) {
    beginRecord(feed, program);
    if (hasRunToItsEnd(program))
        return;
    const RecordQueue& records = program.compensation.compensatedFifo;
    gcodeSendCurrent(feed, records, group, S, transition);
    gcodeSendNext(feed, records, group, S, transition);
}

int continueFeed(Feed& feed, Program& program, AxesGroupRecord& group, const SimStruct* S,
                 const Transition& transition) {
    RecordQueue& records = program.compensation.compensatedFifo;
    if (const int code = interruptionOf(group, records, S); isError(code))
        return code;
    countDownDwell(feed, group, S);
    if (!gcodeCheckSequence(feed, group, S) && !showsEndOfLastRecord(program, group, S))
        return kOk;
    do {
        records.pop();
        feed.sequenceNumber = (feed.sequenceNumber + 1) % kSequenceNumbers;
        beginRecord(feed, program);
    } while (!records.empty() && gcodeCheckSequence(feed, group, S));
    gcodeSendNext(feed, records, group, S, transition);
    return kOk;
}

void letQueueRunOut(AxesGroupRecord& group, const SimStruct* S) {
    const bool endsDwell = runningStream(group, S, Channel::Main) != nullptr;
    if (endsDwell)
        endStream(group, Channel::Main);
    const auto isDropped = [&](const GroupCommand& place) {
        return endsDwell ? place.owner == S : isReserved(place, S);
    };
    if (isDropped(group.nextNextCommand))
        group.nextNextCommand = {};
    if (group.nextNextCommand.owner == S)
        group.nextNextCommand.word.keepsOwner = false;
    if (isDropped(group.nextCommand))
        group.nextCommand = std::exchange(group.nextNextCommand, {});
}

}  // namespace qor::gcode
