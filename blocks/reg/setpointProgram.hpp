// A set-point program: straight segments through points in time, with a hold and a forward jump.
// Segment s runs from point s - 1 to point s. All times are in the program's own unit.
#pragma once

#include <cstdint>
#include <span>

namespace qor::reg {

struct ProgramCurve {
    int segments;
    std::span<const double> times;
    std::span<const double> values;
};

// There is a segment, every point has a finite time and value, and the times rise.
bool isPlayable(const ProgramCurve& curve);

struct ProgramInputs {
    bool run;
    bool hold;
    double holdValue;
    bool jumpRequested;
    bool jumpConfirmed;
    double jumpPoint;
    double jumpTime;
    bool restart;
};

struct ProgramClock {
    double simulationTime;  // seconds
    double unitsPerSecond;
    double tick;  // one step
};

// A phase writes only some of these; the others keep their values.
struct ProgramOutputs {
    double value = 0;
    int segment = 0;
    double segmentTime = 0;
    double elapsed = 0;
    double remaining = 0;
    bool inRun = false;
};

enum class ProgramPhase {
    Idle,
    Running,
    Holding,
    Returning,  // from the held value to the end of the segment
    JumpRequested,
    JumpConfirmed,
    Jumping,
    Finished,
    FinishedInHold,
};

// Where the program stands. It counts ticks, so that no rounding error builds up within a segment.
struct ProgramPosition {
    int segment = 1;
    double segmentDuration = 0;
    double entryTime = 0;    // the segment time at which the segment was entered
    std::int64_t ticks = 0;  // since then
};

// The way back from a hold, or the way of a jump.
struct ProgramRamp {
    double startValue = 0;
    double startTime = 0;  // a segment time
    double duration = 0;
};

struct SetpointProgram {
    ProgramPhase phase = ProgramPhase::Idle;
    ProgramPosition position;
    ProgramRamp ramp;
    double startTime = 0;  // on the simulation's clock
    ProgramOutputs outputs;
};

// The curve must be playable.
void stepProgram(SetpointProgram& program, const ProgramCurve& curve, const ProgramInputs& inputs,
                 const ProgramClock& clock);

}  // namespace qor::reg
