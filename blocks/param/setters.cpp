// psreal, psint, psbool, psarr: write a value or an array into a dialog parameter of another block.
#include <limits>

#include "blocks/param/accessDialog.hpp"
#include "blocks/param/matrix.hpp"
#include "simulink/h/array.hpp"
#include "simulink/h/edge.hpp"

namespace qor {
namespace {

enum class In { Value, Set, Count };
enum class Out { Y, Error, Count };
enum class ArrayOut { Error, Count };

constexpr double kUnlikeAnyValue = std::numeric_limits<double>::quiet_NaN();

struct Work {
    bool hasTarget = false;
    double mode = 0;
    Trigger set;
    bool hasWritten = false;  // on a change
    double previous = 0;
};

struct Setter {
    const char* reporter;
    Outcome (*write)(const Target& target, double value);
    bool remembersInteger;  // so a value with a fraction counts as changed in every step
};

Outcome writeReal(const Target& target, double value) {
    return writeValue(target, paramNumberToText(value, kAllDigits));
}

Outcome writeInteger(const Target& target, double value) {
    if (!truncatesInto32Bits(value))
        return Outcome::Refused;
    std::string text = std::to_string(toInt(value));
    if (!elementOf(target.parameter)) {
        const ParamText present = readParam(target);
        if (present.outcome != Outcome::Done)
            return present.outcome;
        if (present.text.find(':') != std::string::npos)
            text += ':';
    }
    return writeValue(target, text, Echo::Yes);
}

Outcome writeBoolean(const Target& target, double value) {
    if (elementOf(target.parameter))
        return writeValue(target, hasLowBits(value) ? "1" : "0");
    return writeParam(target, hasLowBits(value) ? "on" : "off");
}

constexpr Setter kReal{"PSREAL", writeReal, false};
constexpr Setter kInteger{"PSINT", writeInteger, true};
constexpr Setter kBoolean{"PSBOOL", writeBoolean, true};

// Prints what a failure deserves.
bool succeeded(Outcome outcome, const char* reporter) {
    BLK_ASSERT(outcome != Outcome::NoSuchElement);
    if (outcome == Outcome::HostFailed || outcome == Outcome::NoSuchElement)
        reportHostError(reporter);
    return outcome == Outcome::Done;
}

// False when the target cannot be resolved; the step then counts for nothing.
bool writeInput(SimStruct* S, const Setter& setter) {
    const std::optional<Target> target = resolveTarget(S, setter.reporter);
    const bool written = target && succeeded(setter.write(*target, input(S, In::Value)), setter.reporter);
    if (written)
        setOutput(S, Out::Y, input(S, In::Value));
    setOutput(S, Out::Error, !written);
    return target.has_value();
}

double asInteger(double value) {
    return truncatesInto32Bits(value) ? toInt(value) : kUnlikeAnyValue;
}

template <const Setter& Kind>
void stepValueSetter(SimStruct* S) {
    Work& work = workOf<Work>(S);
    if (!work.hasTarget) {
        setOutput(S, Out::Error, true);
        return;
    }
    const double value = input(S, In::Value);
    const bool onTrigger = waitsForTrigger(work.mode);
    const bool isDue = onTrigger ? work.set.fires(input(S, In::Set)) : !work.hasWritten || value != work.previous;
    if (isDue && !writeInput(S, Kind))
        return;

    if (onTrigger)
        work.set.remember(input(S, In::Set));
    else
        work.hasWritten = true;
    work.previous = Kind.remembersInteger ? asInteger(value) : value;
}

bool writeArray(SimStruct* S, const ArrayView& array) {
    const std::optional<Target> target = resolveTarget(S, kReal.reporter);
    const bool written =
        target && succeeded(writeParam(*target, matrixTextFromArray(array.values, array.rows)), kReal.reporter);
    setOutput(S, ArrayOut::Error, !written);
    return target.has_value();
}

void stepArraySetter(SimStruct* S) {
    Work& work = workOf<Work>(S);
    const std::optional<ArrayView> array = readArraySignal(input(S, In::Value));
    if (!array || !work.hasTarget) {
        setOutput(S, ArrayOut::Error, true);
        return;
    }
    const bool onTrigger = waitsForTrigger(work.mode);
    const bool isDue = !onTrigger || work.set.fires(input(S, In::Set));
    if (isDue && !writeArray(S, *array))
        return;

    if (onTrigger)
        work.set.remember(input(S, In::Set));
    else
        work.set.wasSet = true;  // a change of mode is no rising edge
}
// SET counts only in mode 1.
constexpr InputDecl kInputNames[] = {{"value"}, {"SET", kOption}};

constexpr const char* kValueOutputNames[] = {"y", "E"};
constexpr const char* kArrayOutputNames[] = {"E"};

template <const Setter& Kind>
constexpr BlockType kValueSetter = {
    .params = kValueAccessParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kValueOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = takeDialog<Work>,
    .mdlProcessParameters = takeDialog<Work>,
    .mdlOutputs = stepValueSetter<Kind>,
};

}  // namespace

extern const BlockType kSetReal = kValueSetter<kReal>;
extern const BlockType kSetInteger = kValueSetter<kInteger>;
extern const BlockType kSetBoolean = kValueSetter<kBoolean>;

extern const BlockType kSetArray = {
    .params = kArrayAccessParams,
    .inputs = countOf<In>,
    .outputs = countOf<ArrayOut>,
    .inputNames = kInputNames,
    .outputNames = kArrayOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = takeDialog<Work>,
    .mdlProcessParameters = takeDialog<Work>,
    .mdlOutputs = stepArraySetter,
};

}  // namespace qor
