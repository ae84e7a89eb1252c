// pidsched: the controller of pidbasic with up to six sets of gains, chosen by hand or by a scheduling variable.
#include <array>

#include "blocks/reg/pidPorts.hpp"

namespace qor {
namespace {

using namespace reg;

// Runs one PID state with one of several gain sets. Parameter processing holds the dialog values,
// counts the sets that are complete and computes the gains of each. Every output step reads the
// inputs, chooses the active set from an index or from the band of a scheduling variable, and
// steps the shared state with that set's gains. Because the choice looks at the previous active
// set and at whether the state has started, it has to precede the controller step.
enum class Param {
    Highest,
    Lowest,
    DeadBand,
    Mode,
    GainSets,
    Scheduling,
    Hysteresis,
    FirstTuning,  // the vectors of the sets
    Breakpoints = FirstTuning + countOf<TuningParam>,
};
enum class In { SetIndex = countOf<PidIn>, SchedulingVariable, Count };
enum class Out { ActiveSet = countOf<PidOut>, Count };

constexpr auto kInputNames = [] {
    std::array<InputDecl, countOf<In>> names{};
    std::ranges::copy(kPidInputNames, names.begin());
    names[static_cast<int>(In::SetIndex)] = {"setIndex", kOption};
    names[static_cast<int>(In::SchedulingVariable)] = {"schedVar", kOption};
    return names;
}();

constexpr ParamKind kPerSet = ParamKind::Array;
// The order must match Param, since values are looked up by position: first the scalars, then the
// vectors in the order of TuningParam, then the breakpoints.
constexpr ParamDecl kParams[] = {
    {"uMax"},
    {"uMin"},
    {"deadBand"},
    {"pidMode"},
    {"gainSets"},
    {"scheduling"},
    {"hysteresis"},
    {"type", kPerSet},
    {"reverse", kPerSet},
    {"K", kPerSet},
    {"Ti", kPerSet},
    {"Td", kPerSet},
    {"N", kPerSet},
    {"b", kPerSet},
    {"c", kPerSet},
    {"Tt", kPerSet},
    {"breakpoints", ParamKind::Array},
};

constexpr int kMostSets = 6;

// The values of the dialog, as held: the scalars before the sets, each tuning vector, and the breakpoints.
struct HeldDialog {
    HeldParams<static_cast<int>(Param::FirstTuning)> scalars;
    std::array<std::array<double, kMostSets>, countOf<TuningParam>> perSet{};
    std::array<double, kMostSets - 1> breakpoints{};
};

struct Work {
    HeldDialog dialog;
    // Written only by mdlInitializeConditions, so a later change of gainSets has no effect until
    // the next initialization.
    int declaredSets = 1;  // at the start
    int usableSets = 0;
    int activeSet = 0;
    std::array<PidGains, kMostSets> gains{};  // not valid beyond the usable ones
    PidState state;
    HeldInputs<countOf<In>> inputs;
};

// Set k has the band above breakpoint k - 1, up to breakpoint k. The first and the last band are open.
int bandOf(double variable, std::span<const double> breakpoints) {
    const auto upperEnd = std::ranges::find_if(breakpoints, [variable](double end) { return variable <= end; });
    return static_cast<int>(upperEnd - breakpoints.begin());
}

// Only a neighbour takes over, and only when the variable is clearly inside its band.
int scheduledSet(int active, double variable, std::span<const double> breakpoints, double hysteresis) {
    const int candidate = bandOf(variable, breakpoints);
    if (std::abs(candidate - active) != 1)
        return active;
    // With breakpoints 10 and 20, a hysteresis of 1 and set 0 active, 10.5 lies in band 1 but not
    // above 11, so set 0 stays; 11.5 switches. The way back needs a value below 9. The open ends
    // are tested first, which keeps the index inside the breakpoints.
    const bool clearOfLowerEnd = candidate == 0 || variable > breakpoints[candidate - 1] + hysteresis;
    const bool clearOfUpperEnd = candidate == std::ssize(breakpoints) || variable < breakpoints[candidate] - hysteresis;
    return clearOfLowerEnd && clearOfUpperEnd ? candidate : active;
}

std::span<const double> perSet(SimStruct* S, TuningParam which) {
    return paramArray(S, static_cast<int>(Param::FirstTuning) + static_cast<int>(which));
}

bool isScheduling(const HeldDialog& dialog) {
    return dialog.scalars[Param::Scheduling] != 0;
}

// Those for which every vector has an element.
int countUsableSets(SimStruct* S, const HeldDialog& dialog, int declaredSets) {
    auto sets = static_cast<std::size_t>(declaredSets);
    for (int which = 0; which < countOf<TuningParam>; ++which)
        sets = std::min(sets, perSet(S, static_cast<TuningParam>(which)).size());
    if (isScheduling(dialog))
        sets = std::min(sets, paramArray(S, Param::Breakpoints).size() + 1);
    return static_cast<int>(sets);
}

// Needs at least one usable set, otherwise the clamp limits would be reversed and the breakpoint
// count negative; mdlOutputs checks this before the call.
int chooseSet(const Work& work) {
    const int sets = work.usableSets;
    const HeldDialog& dialog = work.dialog;
    if (!isScheduling(dialog))
        return std::clamp(toInt(work.inputs[In::SetIndex]), 0, sets - 1);
    const double variable = work.inputs[In::SchedulingVariable];
    const std::span<const double> breakpoints = std::span(dialog.breakpoints).first(sets - 1);
    // Before the first step there is no active set to defend, so the band is taken directly,
    // without hysteresis or the neighbour rule.
    if (!work.state.started)
        return bandOf(variable, breakpoints);
    // The number of usable sets may have shrunk since the last step, hence the cap on the old
    // index.
    return scheduledSet(std::min(work.activeSet, sets - 1), variable, breakpoints, dialog.scalars[Param::Hysteresis]);
}

// A set's type and action are bytes.
PidTuning tuningOfSet(const HeldDialog& dialog, int set) {
    const auto valueOf = [&dialog, set](TuningParam which) { return dialog.perSet[static_cast<int>(which)][set]; };
    PidTuning tuning = tuningFrom(valueOf);
    tuning.type = lowByte(valueOf(TuningParam::Type));
    tuning.reverse = lowByte(valueOf(TuningParam::Reverse)) != 0;
    return tuning;
}

void takeDialog(SimStruct* S, HeldDialog& dialog) {
    takeParams(S, dialog.scalars);
    for (int which = 0; which < countOf<TuningParam>; ++which)
        holdElements(perSet(S, static_cast<TuningParam>(which)), dialog.perSet[which]);
    holdElements(paramArray(S, Param::Breakpoints), dialog.breakpoints);
}

void mdlProcessParameters(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeDialog(S, work.dialog);
    // Must follow takeDialog, because the count depends on the held scheduling flag.
    work.usableSets = countUsableSets(S, work.dialog, work.declaredSets);
    // Clears sets that were usable before but no longer are, so that their old gains cannot stay
    // valid.
    work.gains = {};
    for (int set = 0; set < work.usableSets; ++set)
        work.gains[set] = pidGainsOf(tuningOfSet(work.dialog, set), blkStepTime(S));
}

void mdlInitializeConditions(SimStruct* S) {
    const int sets = toInt(param(S, Param::GainSets));
    // A count outside 1 to 6 falls back to 1 and is not clamped: 7 gives one set, not six.
    workOf<Work>(S).declaredSets = sets >= 1 && sets <= kMostSets ? sets : 1;
    mdlProcessParameters(S);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeInputs(S, work.inputs);
    work.activeSet = work.usableSets > 0 ? chooseSet(work) : 0;
    const PidGains& gains = work.gains[work.activeSet];
    BLK_ASSERT(gains.terms.valid);
    // The starting set is known only once the inputs are read, so the proportional state is seeded
    // here and not at initialization.
    if (!work.state.started)
        work.state.proportional = gains.terms.proportional;

    const PidOptions options = pidOptionsOf<Param>(work.dialog.scalars, work.inputs);
    writePidOutputs(S, stepPid(work.state, gains, options, pidSignalsOf(work.inputs)));
    setOutput(S, Out::ActiveSet, work.activeSet);
}

constexpr const char* kOutputNames[] = {"u", "du", "e", "sat", "activeSet"};

}  // namespace

extern const BlockType kPidsched = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlProcessParameters = mdlProcessParameters,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
