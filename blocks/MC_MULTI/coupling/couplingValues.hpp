// The values of a coupling block: latched from the inputs behind Execute, or read from the parameters at every use.
#pragma once

#include <span>

#include "blocks/MC_MULTI/coupling/coupling.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"

namespace qor {

// `In` names the references and Execute, and `valueNames` what follows them as inputs or stands in the dialog. The work
// record's `values` learn their binding at once, because Deviation needs it before the first start. `inputs` are the
// names of the MC_ block's inputs, from inputsOf(), and `outputs` those of both blocks' outputs.
template <class In, class Out, class Work, Binding binding>
constexpr BlockType couplingBlock(std::span<const ParamDecl> valueNames, std::span<const InputDecl> inputs,
                                  std::span<const char* const> outputs, void (*mdlOutputs)(SimStruct*)) {
    return {.params = binding == Binding::Parameters ? valueNames : valueNames.first(0),
            .inputs = countOf<In> + (binding == Binding::Ports ? static_cast<int>(valueNames.size()) : 0),
            .outputs = countOf<Out>,
            .inputNames = binding == Binding::Parameters ? inputs.first(countOf<In>) : inputs,
            .outputNames = outputs,
            .work = workRecord<Work>(),
            .mdlInitializeConditions = [](SimStruct* S) { workOf<Work>(S).values.binding = binding; },
            .mdlProcessParameters = [](SimStruct* S) { workOf<Work>(S).coupling.valuesEdited = true; },
            .mdlOutputs = mdlOutputs};
}

// A value that is a whole number on an input. A parameter is taken as it stands.
template <class Value>
struct WholeValue {
    Value which;
    int inPlaceOfZero = 0;
};

// False if a value is not finite, or a whole one does not fit 32 bits.
template <class Value>
bool areUsable(const Coupling& coupling, const CommandValues<Value>& values,
               std::span<const WholeValue<Value>> wholeValues) {
    SimStruct* S = coupling.block;
    bool usable = true;
    for (int index = 0; index < countOf<Value>; ++index)
        usable = usable && std::isfinite(valueOf(S, values, static_cast<Value>(index)));
    for (const WholeValue<Value>& whole : wholeValues) {
        const double given = valueOf(S, values, whole.which);
        usable = usable && toInt(given) == std::trunc(given);
    }
    return usable;
}

// As areUsable, of the values as they were given. An input's whole value is cut, and its 0 replaced.
template <class Value>
bool latchCouplingValues(const Coupling& coupling, CommandValues<Value>& values,
                         std::span<const WholeValue<Value>> wholeValues) {
    SimStruct* S = coupling.block;
    latchValues(S, values, values.binding, coupling.law.executePort + 1);
    const bool usable = areUsable(coupling, values, wholeValues);
    for (const auto& [which, inPlaceOfZero] : wholeValues) {
        const int whole = toInt(valueOf(S, values, which));
        if (values.binding == Binding::Ports)
            replaceValue(S, values, which, whole != 0 ? whole : inPlaceOfZero);
    }
    return usable;
}

// The input or parameter as it is in this step, latched or not.
template <class Value>
double presentValue(const Coupling& coupling, const CommandValues<Value>& values, Value which) {
    const int index = static_cast<int>(which);
    return values.binding == Binding::Ports ? input(coupling.block, coupling.law.executePort + 1 + index)
                                            : param(coupling.block, index);
}

template <class Enum>
constexpr bool isWithin(double value, Enum first, Enum last) {
    return value >= static_cast<int>(first) && value <= static_cast<int>(last);
}

constexpr int kDefaultBufferMode = static_cast<int>(BufferMode::Aborting);

}  // namespace qor
