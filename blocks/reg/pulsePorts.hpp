// The ports and parameters that the pulse drivers have in common. `In` is the block's own enum.
#pragma once

#include "blocks/reg/pulseStage.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor::reg {

// The first parameters and outputs of both blocks.
enum class PulseParam { DeadBand, OffBand, PulseTime, BreakTime, Swap, TravelTime, Count };
enum class PulseOut { Up, Down, Count };

template <int Params>
Motor motorOf(SimStruct* S, const HeldParams<Params>& params) {
    using enum PulseParam;
    return motorOf(params[PulseTime], params[BreakTime], params[TravelTime], blkStepTime(S));
}

template <class In>
using PulseInputs = HeldInputs<countOf<In>>;

template <class In>
ManualInputs manualInputsOf(const PulseInputs<In>& inputs) {
    return {inputs[In::ManualUp], inputs[In::ManualDown], inputs[In::Travel], inputs[In::TravelCommand],
            inputs[In::Manual]};
}

template <class In>
LimitSwitches limitSwitchesOf(const PulseInputs<In>& inputs) {
    return {inputs[In::LimitUp], inputs[In::LimitDown]};
}

template <int Params>
void writeContacts(SimStruct* S, const HeldParams<Params>& params, Drive drive) {
    const bool swapped = params[PulseParam::Swap] != 0;
    setOutput(S, PulseOut::Up, drive == (swapped ? Drive::Down : Drive::Up));
    setOutput(S, PulseOut::Down, drive == (swapped ? Drive::Up : Drive::Down));
}

}  // namespace qor::reg
