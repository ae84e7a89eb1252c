// The switching band, the manual overrides and the output stage of the pulse drivers.
#include "blocks/reg/pulseStage.hpp"

#include <algorithm>
#include <cmath>

#include "simulink/h/numeric.hpp"

namespace qor::reg {
namespace {

// Turns a wish to move into timed motor pulses, counted in whole steps. testBand gives a latched
// direction from the distance left, overrideManually may replace it, and followRequest lets the
// output follow only when the running pulse or pause has lasted long enough. Callers keep the
// travel and stage records between steps.
constexpr double kLongestTravel = 1.1;  // strokes: enough to reach an end from anywhere

// Rounds up.
int stepsToCover(double time, double stepTime) {
    constexpr double kJustBelowOne = 0.999999;  // keeps a time of exactly k steps at k
    return std::max(toInt(1 + std::floor(kJustBelowOne * time / stepTime)), 1);
}

Drive buttonsOf(const ManualInputs& inputs) {
    if (inputs.up == 1 && inputs.down == 0)
        return Drive::Up;
    return inputs.down == 1 && inputs.up == 0 ? Drive::Down : Drive::Off;
}

void extendTravel(ManualTravel& travel, double strokes, const Motor& motor) {
    const double longest = motor.longestTravel;
    // Added as doubles so that the sum cannot overflow an int before it is clamped.
    const double steps = static_cast<double>(travel.stepsLeft) + toInt(motor.stepsFor(strokes));
    travel.stepsLeft = toInt(std::clamp(steps, -longest, longest));
}

}  // namespace

Drive testBand(Drive latched, double wayUp, double wayDown, SwitchingBand band) {
    if (wayUp > band.on)
        return Drive::Up;
    if (wayDown > band.on)
        return Drive::Down;
    // With on at 0.02 and off at 0.005, an upward distance of 0.03 starts Up, 0.01 keeps it and
    // 0.004 ends it.
    return (latched == Drive::Up ? wayUp : wayDown) < band.off ? Drive::Off : latched;
}

Motor motorOf(double pulseTime, double breakTime, double travelTime, double stepTime) {
    return {.travelTime = travelTime,
            .stepTime = stepTime,
            .minimumPulse = stepsToCover(pulseTime, stepTime),
            .minimumPause = stepsToCover(breakTime, stepTime),
            .longestTravel = std::max(toInt(kLongestTravel * travelTime / stepTime), 0)};
}

double reachableOffBand(double offBand, const Motor& motor) {
    return std::max(0.5 * motor.stepTime / motor.travelTime, offBand);
}

Drive overrideManually(ManualTravel& travel, Drive automatic, const ManualInputs& inputs, const Motor& motor) {
    // Evaluated before the automatic exit, so the edge memory also follows the command while
    // manual is 0.
    const bool commanded = travel.command.risesWith(inputs.travelCommand);
    if (inputs.manual == 0)
        return automatic;

    if (commanded)
        extendTravel(travel, inputs.travel, motor);
    if (travel.stepsLeft != 0) {
        const bool up = travel.stepsLeft > 0;
        travel.stepsLeft += up ? -1 : 1;
        return up ? Drive::Up : Drive::Down;
    }
    return inputs.manual == 1 ? buttonsOf(inputs) : automatic;
}

void switchTo(PulseStage& stage, Drive output) {
    stage = {.output = output, .mustLast = true, .stepsLasted = 0};
}

void followRequest(PulseStage& stage, Drive request, const Motor& motor) {
    const bool pausing = stage.output == Drive::Off;
    // For a minimum of 3, the calls after the switch count 1, 2 and 3; the third releases the
    // output, which has then lasted three steps.
    if (stage.mustLast)
        stage.mustLast = ++stage.stepsLasted < (pausing ? motor.minimumPause : motor.minimumPulse);
    if (!stage.mustLast && request != stage.output)
        switchTo(stage, pausing ? request : Drive::Off);
}

void stopPulsing(PulseStage& stage, const Motor& motor) {
    if (stage.output != Drive::Off)
        switchTo(stage, Drive::Off);
    else
        followRequest(stage, Drive::Off, motor);
}

}  // namespace qor::reg
