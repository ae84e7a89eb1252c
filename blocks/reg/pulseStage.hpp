// What both pulse drivers share: the switching band, the manual overrides and the timing of pulses and pauses.
#pragma once

#include "simulink/h/edge.hpp"

namespace qor::reg {

enum class Drive { Off, Up, Down };

// A motor starts beyond `on` and stops only below `off`.
struct SwitchingBand {
    double on;
    double off;
};

// The direction that the band asks for after `latched`, given how far the motor has to go up and down.
Drive testBand(Drive latched, double wayUp, double wayDown, SwitchingBand band);

struct Motor {
    double travelTime;  // of a full stroke
    double stepTime;
    int minimumPulse;  // in steps, as are the next two
    int minimumPause;
    int longestTravel;

    double stepsFor(double strokes) const { return strokes * travelTime / stepTime; }
};

Motor motorOf(double pulseTime, double breakTime, double travelTime, double stepTime);

// No finer than half the way of one step, which the motor could not meet.
double reachableOffBand(double offBand, const Motor& motor);

struct ManualInputs {
    double up;
    double down;
    double travel;  // signed, in strokes
    double travelCommand;
    double manual;  // 1: the buttons and the travel act; any other value but 0: only the travel
};

struct ManualTravel {
    int stepsLeft = 0;  // positive is up
    RisingEdge<EdgeMemory::LowByte> command;
};

// What is asked of the motor in this step.
Drive overrideManually(ManualTravel& travel, Drive automatic, const ManualInputs& inputs, const Motor& motor);

struct LimitSwitches {
    double up;
    double down;

    bool block(Drive drive) const { return (drive == Drive::Up && up == 1) || (drive == Drive::Down && down == 1); }
};

struct PulseStage {
    Drive output = Drive::Off;
    bool mustLast = false;  // the minimum pulse or pause has not yet passed
    int stepsLasted = 0;
};

// Begins a pulse or a pause at once.
void switchTo(PulseStage& stage, Drive output);

// Follows the request as early as the minimum times allow. A reversal goes through a pause.
void followRequest(PulseStage& stage, Drive request, const Motor& motor);

// Ends a pulse at once, even within its minimum time, and lets a pause run on. For a driver that no longer knows
// where the actuator is.
void stopPulsing(PulseStage& stage, const Motor& motor);

}  // namespace qor::reg
