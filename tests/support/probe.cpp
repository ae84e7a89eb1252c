// TestProbe: shows what a block sees of the host.
#include <algorithm>

#include "simulink/h/array.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/hostCall.hpp"

namespace qor {
namespace {

enum class Param { Gain, List, Target, Key, Text, Count };
enum class In { Action, Count };
enum class Out { Gain, List, StepTime, Time, Count };
// The number on the Action input is cast to this, so models rely on the order: 1 gets, 2 sets, 4
// stops. 0 and numbers past the last action do nothing.
enum class Action { None, Get, Set, GetUntrapped, Stop };

constexpr ParamDecl kParams[] = {{"Gain"},
                                 {"List", ParamKind::Array},
                                 {"Target", ParamKind::Text},
                                 {"Key", ParamKind::Text},
                                 {"Text", ParamKind::Text}};

struct Work {
    ArrayRecord<4> list;
};

// An answer prints as "<text>", a failure as "failed<report>". The string made by value_or lives
// until the whole call ends, so its c_str() stays valid while printing.
void printAnswer(const std::optional<std::string>& answer) {
    blkPrintf("%s<%s>\n", answer ? "" : "failed",
              answer ? answer->c_str() : lastHostError().value_or("no report").c_str());
}

void act(SimStruct* S, Action action) {
    const std::string target = paramText(S, Param::Target);
    const std::string key = paramText(S, Param::Key);
    // A set that succeeds goes on to the next branch and reads the parameter back, so the line
    // shows what the host now holds; a failed one prints only the failure.
    if (action == Action::Set && !tellHost("set_param", {target, key, paramText(S, Param::Text)}))
        printAnswer(std::nullopt);
    else if (action == Action::Get || action == Action::Set)
        printAnswer(askHost("get_param", {target, key}));
    else if (action == Action::GetUntrapped)
        askHostOrStop(S, "get_param", {target, key});
    else if (action == Action::Stop)
        ssSetErrorStatus(S, "stopped on purpose");
}

void mdlInitializeConditions(SimStruct* S) {
    publishArray(workOf<Work>(S).list, S);
    blkPrintf("start %s %s\n", ssGetPath(S), blkGetModelFileName(S).c_str());
}

void mdlOutputs(SimStruct* S) {
    if (inputIsSet(S, In::Action))
        act(S, static_cast<Action>(toInt(input(S, In::Action))));
    ArrayRecord<4>& list = workOf<Work>(S).list;
    const std::span<const double> values = paramArray(S, Param::List);
    // With six values the first four are copied; with two, elements 2 and 3 keep what an earlier
    // step left there.
    std::copy_n(values.begin(), std::min(values.size(), list.data.size()), list.data.begin());
    setOutput(S, Out::Gain, param(S, Param::Gain));
    setOutput(S, Out::List, arraySignal(list));
    setOutput(S, Out::StepTime, blkStepTime(S));
    setOutput(S, Out::Time, simulationTime(S));
}

void mdlTerminate(SimStruct* S) {
    blkPrintf("end %s %g\n", askHost("gcs")->c_str(), param(S, Param::Gain));
}

}  // namespace

// Without extern, a const at namespace scope would be local to this file.
extern const BlockType kProbe = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .mdlTerminate = mdlTerminate,
};

}  // namespace qor
