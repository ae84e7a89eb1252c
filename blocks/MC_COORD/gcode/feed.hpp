// The feed: keeps the group's three queue places filled with records, and follows their execution. `S` is the block.
//
// Each command carries a sequence number. When the number of the group's current command changes, a record has ended.
#pragma once

#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_COORD/gcode/compensation.hpp"

namespace qor::gcode {

// How the commands join each other.
struct Transition {
    BufferMode bufferMode;
    TransitionMode mode;
    double parameter;
};

// What the block shows of the record that runs.
struct MachineSignals {
    bool coolant = false;
    int motionType = 0;
    int lineNumber = 0;
    double spindle = 0;  // negative counterclockwise
};

constexpr MachineSignals kBeforeFirstRecord = {.motionType = -1, .lineNumber = kNoLineNumber};

struct Feed {
    int sequenceNumber = 0;  // of the oldest record in compensatedFifo, which is the one that runs
    int dwellCountdown = 0;
    bool hasRaisedNotice = false;
    MachineSignals signals;
};

// In every step, before anything else: the abort notice stands for exactly one step, whatever becomes of the program.
void withdrawOwnNotice(Feed& feed, AxesGroupRecord& group, const SimStruct* S);

// Sends the first records. The group has no current command, unless the buffer mode is Aborting.
void startFeed(Feed& feed, Program& program, AxesGroupRecord& group, const SimStruct* S, const Transition& transition);

// In every later step. Returns 0, or the code with which the group or another block has ended the run.
int continueFeed(Feed& feed, Program& program, AxesGroupRecord& group, const SimStruct* S,
                 const Transition& transition);

// After either of the two.
inline bool hasRunToItsEnd(const Program& program) {
    return program.compensation.compensatedFifo.empty();
}

// In every step in which no program runs. The commands that are left in the group run out on their path; a dwell among
// them, which only this block can end, ends at once and takes those behind it along.
void letQueueRunOut(AxesGroupRecord& group, const SimStruct* S);

}  // namespace qor::gcode
