// The phases of a set-point program.
#include "blocks/reg/setpointProgram.hpp"

#include <algorithm>
#include <cmath>

#include "simulink/h/numeric.hpp"

namespace qor::reg {
namespace {

// All that a phase looks at.
struct Step {
    // The references point to the arguments of stepProgram, so a Step must not outlive that call.
    const ProgramCurve& curve;
    const ProgramInputs& inputs;
    const ProgramClock& clock;
};

double segmentTimeOf(const ProgramPosition& position, const Step& step) {
    // Multiplying a tick count avoids the rounding error that repeated addition would build up.
    // The entry time is how far into the segment the program already was on entering it.
    return static_cast<double>(position.ticks) * step.clock.tick + position.entryTime;
}

double programTimeOf(const ProgramPosition& position, const Step& step) {
    // Segments count from 1: segment k runs from point k - 1 to point k, so a curve has one more
    // point than segments.
    return step.curve.times[position.segment - 1] + segmentTimeOf(position, step);
}

double timeLeftAfter(double programTime, const ProgramCurve& curve) {
    return curve.times[curve.segments] - programTime;
}

ProgramPosition entryOf(int segment, double entryTime, const ProgramCurve& curve) {
    // The duration is copied on entry, so a curve altered during a segment changes it only at the
    // next entry. The tick count restarts at 0.
    return {segment, curve.times[segment] - curve.times[segment - 1], entryTime, 0};
}

// Goes on to the later segment in which the time lies. False when it lies beyond the last one.
bool enterSegmentAt(ProgramPosition& position, double programTime, const ProgramCurve& curve) {
    // Short segments may be skipped. With times 0, 10, 12 and 20, a program time of 13 reached
    // from segment 1 leads to segment 3 with an entry time of 1. A time exactly on a point belongs
    // to the segment that ends there. On failure the position is unchanged.
    for (int segment = position.segment + 1; segment <= curve.segments; ++segment) {
        if (programTime <= curve.times[segment]) {
            position = entryOf(segment, programTime - curve.times[segment - 1], curve);
            return true;
        }
    }
    return false;
}

void finish(SetpointProgram& program) {
    // The phase at the moment of ending decides whether awaitRestart later shows the curve's last
    // value or leaves the held one, so it must be read before it is replaced.
    program.phase = program.phase == ProgramPhase::Holding ? ProgramPhase::FinishedInHold : ProgramPhase::Finished;
}

void showElapsed(SetpointProgram& program, const Step& step) {
    // Measured from the start by the simulation clock, so it also counts the waits for a jump, in
    // which the program time stands still.
    program.outputs.elapsed = (step.clock.simulationTime - program.startTime) * step.clock.unitsPerSecond;
}

void showPosition(SetpointProgram& program, const Step& step, double remaining) {
    program.outputs.segment = program.position.segment;
    program.outputs.segmentTime = segmentTimeOf(program.position, step);
    program.outputs.remaining = remaining;
    // Cleared for every phase; run sets it again afterwards.
    program.outputs.inRun = false;
    showElapsed(program, step);
}

// Moves along the curve and shows where the program is. False, with nothing shown, when it has ended.
bool advance(SetpointProgram& program, const Step& step) {
    ProgramPosition& position = program.position;
    const double programTime = programTimeOf(position, step);
    const bool segmentIsOver = segmentTimeOf(position, step) > position.segmentDuration;
    if (segmentIsOver && !enterSegmentAt(position, programTime, step.curve)) {
        finish(program);
        return false;
    }
    showPosition(program, step, timeLeftAfter(programTime, step.curve));
    return true;
}

double between(double from, double to, double timeGone, double duration) {
    return from + (to - from) * timeGone / duration;
}

void awaitStart(SetpointProgram& program, const Step& step) {
    if (!step.inputs.run)
        return;
    program.phase = step.inputs.hold ? ProgramPhase::Holding : ProgramPhase::Running;
    program.position = entryOf(1, 0, step.curve);
    program.startTime = step.clock.simulationTime;
    // The starting step counts as time 0 and shows nothing new, so the next step finds the program
    // one tick along.
    ++program.position.ticks;
}

void run(SetpointProgram& program, const Step& step) {
    if (!advance(program, step))
        return;
    ProgramPosition& position = program.position;
    // On a segment from 20 to 50 that lasts 10, a segment time of 4 gives 20 + 30 * 4 / 10 = 32.
    program.outputs.value = between(step.curve.values[position.segment - 1], step.curve.values[position.segment],
                                    program.outputs.segmentTime, position.segmentDuration);
    program.outputs.inRun = true;

    // Hold takes precedence when a jump is requested in the same step.
    if (step.inputs.hold)
        program.phase = ProgramPhase::Holding;
    else if (step.inputs.jumpRequested)
        program.phase = ProgramPhase::JumpRequested;
    // A requested jump freezes the program time at the value just shown, until the request is
    // withdrawn or the jump begins.
    if (program.phase != ProgramPhase::JumpRequested)
        ++position.ticks;
}

void hold(SetpointProgram& program, const Step& step) {
    if (!advance(program, step))
        return;
    program.outputs.value = step.inputs.holdValue;
    if (!step.inputs.hold) {
        const double segmentTime = program.outputs.segmentTime;
        // The return takes the rest of the segment: released at 4 in a segment of 10, the ramp
        // lasts 6 and meets the curve at the segment's end point. Program time keeps running
        // during a hold.
        program.ramp = {step.inputs.holdValue, segmentTime, program.position.segmentDuration - segmentTime};
        program.phase = ProgramPhase::Returning;
    }
    ++program.position.ticks;
}

void returnToCurve(SetpointProgram& program, const Step& step) {
    ProgramPosition& position = program.position;
    const ProgramRamp& ramp = program.ramp;
    const double segmentTime = segmentTimeOf(position, step);
    const double programTime = programTimeOf(position, step);
    // Read before enterSegmentAt can move the position, or the ramp would aim at the end of the
    // following segment.
    const double target = step.curve.values[position.segment];
    const double timeGone = segmentTime - ramp.startTime;

    // Looks one tick ahead, because the next step already belongs to a later segment and has to be
    // handled by run. The position entered here is that of the next step, so no tick is added in
    // that case.
    const bool lastStepOfSegment = segmentTime + step.clock.tick > position.segmentDuration;
    if (lastStepOfSegment && !enterSegmentAt(position, programTime + step.clock.tick, step.curve)) {
        finish(program);
        return;
    }
    // The comparison also keeps a ramp of zero duration, from a hold released right at the
    // segment's end, from dividing by zero.
    program.outputs.value =
        timeGone < ramp.duration ? between(ramp.startValue, target, timeGone, ramp.duration) : target;
    showPosition(program, step, timeLeftAfter(programTime, step.curve));
    if (lastStepOfSegment)
        program.phase = ProgramPhase::Running;
    else
        ++position.ticks;
}

void awaitConfirmation(SetpointProgram& program, const Step& step) {
    // Withdrawing the request before it is confirmed resumes the curve where it stopped.
    if (!step.inputs.jumpRequested) {
        program.phase = ProgramPhase::Running;
        ++program.position.ticks;
    } else if (step.inputs.jumpConfirmed) {
        program.phase = ProgramPhase::JumpConfirmed;
    }
    program.outputs.inRun = false;
    showElapsed(program, step);
}

void awaitRelease(SetpointProgram& program, const Step& step) {
    showElapsed(program, step);
    // The jump starts only when the confirmed request is taken back.
    if (step.inputs.jumpRequested)
        return;
    // Point k ends segment k, so from segment 3 point 3 is still ahead, while point 2 lies behind
    // and the program simply runs on.
    const bool liesAhead = program.position.segment <= step.inputs.jumpPoint;
    // Written so that a negative time or a NaN becomes 0.
    const double duration = step.inputs.jumpTime > 0 ? step.inputs.jumpTime : 0;
    program.phase = liesAhead ? ProgramPhase::Jumping : ProgramPhase::Running;
    program.ramp = {program.outputs.value, program.outputs.segmentTime, duration};
    ++program.position.ticks;
}

void jump(SetpointProgram& program, const Step& step) {
    const ProgramCurve& curve = step.curve;
    const ProgramRamp& ramp = program.ramp;
    // The jump point is read afresh in each step, so it is limited here before it indexes the
    // curve.
    const int point = std::clamp(toInt(step.inputs.jumpPoint), 0, curve.segments);
    const double timeGone = segmentTimeOf(program.position, step) - ramp.startTime;

    if (timeGone < ramp.duration)
        program.outputs.value = between(ramp.startValue, curve.values[point], timeGone, ramp.duration);
    // With times 0, 10 and 30, a jump to point 1 lasting 5 and 2 of it gone, 20 + 5 - 2 = 23
    // remain.
    showPosition(program, step, timeLeftAfter(curve.times[point], curve) + ramp.duration - timeGone);
    // Replaces the segment that showPosition has just written.
    program.outputs.segment = point;

    // With a tick of 1, a duration of 4.5 and 4 gone, the next step lies 0.5 beyond the ramp and
    // enters the following segment at 0.5.
    const double overrun = timeGone + step.clock.tick - ramp.duration;  // of the next step
    if (overrun < 0) {
        ++program.position.ticks;
    } else if (point == curve.segments) {
        finish(program);
    } else {
        program.position = entryOf(point + 1, overrun, curve);
        program.phase = ProgramPhase::Running;
    }
}

void awaitRestart(SetpointProgram& program, const Step& step) {
    // After a finish in hold the output is left at its last value.
    if (program.phase == ProgramPhase::Finished)
        program.outputs.value = step.curve.values[step.curve.segments];
    if (step.inputs.restart)
        program.phase = ProgramPhase::Idle;
}

void runPhase(SetpointProgram& program, const Step& step) {
    switch (program.phase) {
    case ProgramPhase::Idle: return awaitStart(program, step);
    case ProgramPhase::Running: return run(program, step);
    case ProgramPhase::Holding: return hold(program, step);
    case ProgramPhase::Returning: return returnToCurve(program, step);
    case ProgramPhase::JumpRequested: return awaitConfirmation(program, step);
    case ProgramPhase::JumpConfirmed: return awaitRelease(program, step);
    case ProgramPhase::Jumping: return jump(program, step);
    case ProgramPhase::Finished:
    case ProgramPhase::FinishedInHold: return awaitRestart(program, step);
    }
}

bool isUnderWay(ProgramPhase phase) {
    return phase != ProgramPhase::Idle && phase != ProgramPhase::Finished && phase != ProgramPhase::FinishedInHold;
}

}  // namespace

bool isPlayable(const ProgramCurve& curve) {
    const std::size_t points = static_cast<std::size_t>(curve.segments) + 1;
    // Checked before the loop, which indexes both vectors up to the last point.
    if (curve.segments < 1 || curve.times.size() < points || curve.values.size() < points)
        return false;
    for (std::size_t point = 0; point < points; ++point) {
        if (!std::isfinite(curve.times[point]) || !std::isfinite(curve.values[point]))
            return false;
        // Times must strictly increase, so that no segment has a duration of 0, by which run would
        // divide.
        if (point > 0 && !(curve.times[point - 1] < curve.times[point]))
            return false;
    }
    return true;
}

void stepProgram(SetpointProgram& program, const ProgramCurve& curve, const ProgramInputs& inputs,
                 const ProgramClock& clock) {
    // A curve may have been shortened while the program was under way. Finishing here keeps the
    // phases from indexing points past its end.
    const bool segmentWasRemoved = isUnderWay(program.phase) && program.position.segment > curve.segments;
    if (segmentWasRemoved)
        finish(program);
    else
        runPhase(program, {curve, inputs, clock});
    // Comes last, so that dropping run resets any phase, finished ones included, after this step's
    // outputs are written.
    if (!inputs.run)
        program.phase = ProgramPhase::Idle;
}

}  // namespace qor::reg
