// pgreal, pgint, pgbool, pgarr: read a dialog parameter of another block into the model.
#include <algorithm>

#include "blocks/param/accessDialog.hpp"
#include "blocks/param/matrix.hpp"
#include "simulink/h/array.hpp"
#include "simulink/h/edge.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/text.hpp"

namespace qor {
namespace {

// Each block reads another block's parameter through the host during its own step and tells on E
// whether that failed. In mode 1 a read waits for the GET trigger; in other modes the first step
// just raises E and each later one reads. The value getters share one step function and differ in
// the Getter that turns the text into a number, whereas the array getter parses a whole matrix
// into a record in its work area and puts out a signal for it. A target that cannot be resolved
// leaves the trigger unremembered, so that the read can be tried again.
enum class In { Get, Count };
enum class Out { Y, Error, Count };

constexpr int kArrayCapacity = 1024;

struct Work {
    bool hasTarget = false;
    double mode = 0;
    Trigger get;
    bool hasSkippedFirstStep = false;
};

struct ArrayWork {
    bool hasTarget = false;
    double mode = 0;
    ArrayRecord<kArrayCapacity> array{.count = kArrayCapacity};
    Trigger get;  // without a trigger it is held from the second step on
};

// What tells the value getters apart. The templates take it by reference, so each one must be an
// object with static storage.
struct Getter {
    const char* reporter;
    std::optional<double> (*interpret)(const ParamText& value);
};

std::optional<double> realOf(const ParamText& value) {
    return parseReal(value.text);
}

std::optional<double> integerOf(const ParamText& value) {
    const std::optional<std::int64_t> integer = parseInteger(value.text, Radix::ByPrefix);
    // The parser delivers 64 bits; a number that does not go into 32 is refused just like a text
    // without a number.
    if (!integer || !truncatesInto32Bits(static_cast<double>(*integer)))
        return std::nullopt;
    return static_cast<double>(*integer);
}

// The second word must consist of lower-case letters, because each is turned into its capital by
// arithmetic. The lengths must agree too, so ONE does not match on.
bool isInAnyCase(std::string_view word, std::string_view lowerCase) {
    return std::equal(word.begin(), word.end(), lowerCase.begin(), lowerCase.end(),
                      [](char letter, char lower) { return letter == lower || letter == lower - 'a' + 'A'; });
}

std::optional<double> booleanOf(const ParamText& value) {
    // An empty optional equals neither 1 nor 0, so a text without a number is decided by its first
    // word. A 2 or an unknown word gives nothing, which the caller shows as an error.
    const std::optional<std::int64_t> number =
        parseInteger(value.text, value.isElement ? Radix::ByPrefix : Radix::Decimal);
    if (number == 1 || isInAnyCase(firstWord(value.text), "on"))
        return 1;
    if (number == 0 || isInAnyCase(firstWord(value.text), "off"))
        return 0;
    return std::nullopt;
}

constexpr Getter kReal{"PGREAL", realOf};
constexpr Getter kInteger{"PGINT", integerOf};
constexpr Getter kBoolean{"PGBOOL", booleanOf};

// Only a failed host call is worth a message.
bool succeeded(const ParamText& read, const char* reporter) {
    if (read.outcome == Outcome::HostFailed)
        reportHostError(reporter);
    return read.outcome == Outcome::Done;
}

// False when the target cannot be resolved; the step then counts for nothing.
bool readToOutput(SimStruct* S, const Getter& getter) {
    const std::optional<Target> target = resolveTarget(S, getter.reporter);
    // An unresolved target passes as Refused, which prints nothing more, since resolveTarget has
    // already reported the failure.
    const ParamText read = target ? readValue(*target) : ParamText{Outcome::Refused};
    const std::optional<double> value = succeeded(read, getter.reporter) ? getter.interpret(read) : std::nullopt;
    // After a failed read y keeps its last value, and E alone tells that it is old.
    if (value)
        setOutput(S, Out::Y, *value);
    setOutput(S, Out::Error, !value);
    return target.has_value();
}

template <const Getter& Kind>
void stepValueGetter(SimStruct* S) {
    Work& work = workOf<Work>(S);
    if (!work.hasTarget) {
        setOutput(S, Out::Error, true);
    } else if (waitsForTrigger(work.mode)) {
        // The input is remembered unless the trigger fired and the target stayed unresolved. A
        // read that failed for another reason still uses the trigger up.
        if (!work.get.fires(input(S, In::Get)) || readToOutput(S, Kind))
            work.get.remember(input(S, In::Get));
    } else if (work.hasSkippedFirstStep) {
        readToOutput(S, Kind);
    } else {
        setOutput(S, Out::Error, true);
        work.hasSkippedFirstStep = true;
    }
}

void showTargetError(SimStruct* S) {
    setOutput(S, Out::Y, 0);
    setOutput(S, Out::Error, true);
}

bool readMatrix(const Target& target, ArrayRecord<kArrayCapacity>& array) {
    // Takes the parameter as a whole: unlike readValue, this splits no index off the target.
    const ParamText read = readParam(target);
    if (!succeeded(read, kReal.reporter))
        return false;
    // The parser refuses more than kArrayCapacity values, so the copy below stays inside the
    // record.
    const ParsedMatrix matrix = matrixTextParse(read.text, kArrayCapacity);
    if (isError(matrix.code))
        return false;
    // Reached after a successful parse, so a failure leaves the former matrix standing. Data
    // beyond the new count is not erased, which is why readers must go by count.
    std::copy(matrix.values.begin(), matrix.values.end(), array.data.begin());
    array.count = static_cast<double>(matrix.values.size());
    array.rows = matrix.rows;
    return true;
}

bool readToArray(SimStruct* S, ArrayRecord<kArrayCapacity>& array) {
    const std::optional<Target> target = resolveTarget(S, kReal.reporter);
    if (target)
        setOutput(S, Out::Error, !readMatrix(*target, array));
    else
        showTargetError(S);
    return target.has_value();
}

void stepArrayGetter(SimStruct* S) {
    // Binds by position and by reference: the names must follow the order of the fields in
    // ArrayWork, and assignments reach the work record.
    auto& [hasTarget, mode, array, get] = workOf<ArrayWork>(S);
    if (!hasTarget) {
        showTargetError(S);
    } else if (waitsForTrigger(mode)) {
        // Must come before the read, because an unresolved target puts a 0 in its place for this
        // step.
        setOutput(S, Out::Y, arraySignal(array));
        if (!get.fires(input(S, In::Get)) || readToArray(S, array))
            get.remember(input(S, In::Get));
    } else if (get.wasSet) {
        setOutput(S, Out::Y, arraySignal(array));
        readToArray(S, array);
    } else {
        setOutput(S, Out::Error, true);
        get.wasSet = true;
    }
}

// Publishing belongs to the start alone. A later change of the dialog takes just target and mode,
// and the matrix read so far stays.
void startArrayGetter(SimStruct* S) {
    takeDialog<ArrayWork>(S);
    publishArray(workOf<ArrayWork>(S).array, S);
}
// GET counts only in mode 1.
constexpr InputDecl kInputNames[] = {{"GET", kOption}};

constexpr const char* kOutputNames[] = {"y", "E"};

template <const Getter& Kind>
constexpr BlockType kValueGetter = {
    .params = kValueAccessParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = takeDialog<Work>,
    .mdlProcessParameters = takeDialog<Work>,
    .mdlOutputs = stepValueGetter<Kind>,
};

}  // namespace

extern const BlockType kGetReal = kValueGetter<kReal>;
extern const BlockType kGetInteger = kValueGetter<kInteger>;
extern const BlockType kGetBoolean = kValueGetter<kBoolean>;

extern const BlockType kGetArray = {
    .params = kArrayAccessParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<ArrayWork>(),
    .mdlInitializeConditions = startArrayGetter,
    .mdlProcessParameters = takeDialog<ArrayWork>,
    .mdlOutputs = stepArrayGetter,
};

}  // namespace qor
