// The ports and parameters that the PID blocks have in common.
#pragma once

#include "blocks/reg/pid.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor::reg {

// pidalt has those before HoldIntegration, pidsched has two more.
enum class PidIn { Feedforward, Setpoint, ProcessValue, Tracked, ManualValue, Manual, HoldIntegration, Count };

// A loop needs its set-point and its process value.
constexpr InputDecl kPidInputNames[] = {
    {"ff", kOption},     {"w"}, {"y"}, {"uTrack", kOption}, {"uManual", kOption}, {"manual", kOption},
    {"intHold", kOption}};

// Of pidbasic, and the first ones of pidsched.
enum class PidOut { Output, Change, Error, Saturated, Count };

// In this order in every dialog: the first parameters of pidbasic and pidalt, and the vectors of pidsched.
enum class TuningParam { Type, Reverse, K, Ti, Td, N, B, C, Tt, Count };

// A sample that is not finite is taken as the last finite one, so that the integral and the filters never hold it.
template <int Inputs>
PidSignals pidSignalsOf(const HeldInputs<Inputs>& inputs) {
    using enum PidIn;
    return {.feedforward = inputs[Feedforward],
            .setpoint = inputs[Setpoint],
            .processValue = inputs[ProcessValue],
            .tracked = inputs[Tracked],
            .manualValue = inputs[ManualValue],
            .manual = inputs.isSet(Manual)};
}

// `valueOf` gives the value of a TuningParam.
template <class Reader>
PidTuning tuningFrom(Reader valueOf) {
    using enum TuningParam;
    return {.type = toInt(valueOf(Type)),
            .reverse = valueOf(Reverse) != 0,
            .gain = valueOf(K),
            .integralTime = valueOf(Ti),
            .derivativeTime = valueOf(Td),
            .filterRatio = valueOf(N),
            .proportionalWeight = valueOf(B),
            .derivativeWeight = valueOf(C),
            .trackingTime = valueOf(Tt)};
}

// Of pidbasic and pidalt, whose dialogs begin with the tuning.
template <int Params>
PidTuning heldTuning(const HeldParams<Params>& params) {
    return tuningFrom([&params](TuningParam which) { return params[which]; });
}

// `Param` is the block's own enum.
template <class Param, int Params, int Inputs>
PidOptions pidOptionsOf(const HeldParams<Params>& params, const HeldInputs<Inputs>& inputs) {
    constexpr double kIncrementalMode = 4;
    return {.limits = {params[Param::Lowest], params[Param::Highest]},
            .deadBand = params[Param::DeadBand],
            .incremental = params[Param::Mode] == kIncrementalMode,
            .holdIntegration = inputs.isSet(PidIn::HoldIntegration)};
}

inline void writePidOutputs(SimStruct* S, const PidOutputs& outputs) {
    setOutput(S, PidOut::Output, outputs.output);
    setOutput(S, PidOut::Change, outputs.change);
    setOutput(S, PidOut::Error, outputs.error);
    setOutput(S, PidOut::Saturated, outputs.saturated);
}

}  // namespace qor::reg
