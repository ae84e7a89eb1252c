// bins: an on/off signal that toggles at up to eight times after a start edge.
#include <algorithm>
#include <array>
#include <cstdint>

#include "blocks/analog/sequenceSteps.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace analog;

constexpr int kSwitches = 8;

enum class Param { InitialState, FirstSwitch, Repeat = FirstSwitch + kSwitches, Count };
enum class In { Start, Count };
enum class Out { OnOff, LastSwitch, Count };

constexpr ParamDecl kParams[] = {{"initialState"}, {"switch1"}, {"switch2"}, {"switch3"}, {"switch4"},
                                 {"switch5"},      {"switch6"}, {"switch7"}, {"switch8"}, {"repeat"}};

// The switching steps up to the first that lies before its predecessor.
struct Schedule {
    std::array<int, kSwitches> steps{};
    int count = 0;
    int length = 0;
};

struct Work {
    HeldParams<countOf<Param>> params;
    StartEdge edge;
    bool running = false;  // for good, from the first edge on
    Schedule schedule;     // as it was when this round began
    std::int64_t step = 0;
    bool on = false;
    int lastSwitch = 0;
    HeldInputs<countOf<In>> inputs;
};

void beginRound(SimStruct* S, Work& work) {
    const double stepTime = blkStepTime(S);
    Schedule schedule;
    for (; schedule.count < kSwitches; ++schedule.count) {
        const int step =
            nearestStep(work.params.values[static_cast<int>(Param::FirstSwitch) + schedule.count], stepTime);
        if (step < schedule.length)
            break;
        schedule.steps[schedule.count] = schedule.length = step;
    }
    work.schedule = schedule;
    work.running = true;
    work.step = 0;
}

void toggleWhereDue(Work& work) {
    for (int index = 0; index < work.schedule.count; ++index) {
        if (work.schedule.steps[index] == work.step) {
            work.on = !work.on;
            work.lastSwitch = index + 1;
        }
    }
}

// The last switch of a sequence that repeats is the start of the next round.
void advance(SimStruct* S, Work& work) {
    work.step = std::min(work.step + 1, std::int64_t{work.schedule.length} + 1);
    if (work.params[Param::Repeat] != 0 && work.step >= work.schedule.length)
        beginRound(S, work);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    takeInputs(S, work.inputs);
    if (work.edge.risesWith(work.inputs[In::Start]))
        beginRound(S, work);
    if (work.step == 0) {
        work.on = toInt(work.params[Param::InitialState]) != 0;
        work.lastSwitch = 0;
    }
    if (work.running) {
        toggleWhereDue(work);
        advance(S, work);
    }
    setOutput(S, Out::OnOff, work.on);
    setOutput(S, Out::LastSwitch, work.lastSwitch);
}

constexpr InputDecl kInputNames[] = {{"start"}};

constexpr const char* kOutputNames[] = {"onOff", "lastSwitch"};

}  // namespace

extern const BlockType kBins = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
