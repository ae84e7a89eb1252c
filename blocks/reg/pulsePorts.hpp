// The ports and parameters that the pulse drivers have in common. `In` is the block's own enum.
#pragma once

#include "blocks/reg/pulseStage.hpp"
#include "simulink/h/blkmacrs.hpp"

namespace qor::reg {

// The first parameters and outputs of both blocks.
enum class PulseParam { DeadBand, OffBand, PulseTime, BreakTime, Swap, TravelTime, Count };
enum class PulseOut { Up, Down, Count };

inline Motor readMotor(SimStruct* S) {
    using enum PulseParam;
    return motorOf(param(S, PulseTime), param(S, BreakTime), param(S, TravelTime), blkStepTime(S));
}

template <class In>
ManualInputs readManualInputs(SimStruct* S) {
    return {input(S, In::ManualUp), input(S, In::ManualDown), input(S, In::Travel), input(S, In::TravelCommand),
            input(S, In::Manual)};
}

template <class In>
LimitSwitches readLimitSwitches(SimStruct* S) {
    return {input(S, In::LimitUp), input(S, In::LimitDown)};
}

inline void writeContacts(SimStruct* S, Drive drive) {
    const bool swapped = param(S, PulseParam::Swap) != 0;
    setOutput(S, PulseOut::Up, drive == (swapped ? Drive::Down : Drive::Up));
    setOutput(S, PulseOut::Down, drive == (swapped ? Drive::Up : Drive::Down));
}

}  // namespace qor::reg
