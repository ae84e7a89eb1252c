// lticont, lticontd, ltidisc and ltidiscd: a linear state-space model, continuous or discrete, with or without a dead
// time on its inputs.
#include <algorithm>
#include <type_traits>
#include <variant>

#include "blocks/model/stateSpace.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/fifo.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace model;

// Steps the equations of a linear model, x' = A·x + B·u and y = C·x + D·u, for four blocks that
// share their code through the template argument M. At the start the dialog is copied, its shapes
// are checked and, for a continuous member, A and B are turned into matrices for one step. After
// that mdlOutputs looks at reset and hold, writes the outputs from the present state and then
// moves the state on. Work keeps the state, the delay line and the status between the steps, and
// once the status is an error the steps do nothing but report it.
enum class In { Reset, Hold, FirstInput, Count = FirstInput + kMostInputs };
enum class Out { Status, FirstOutput, Count = FirstOutput + kMostOutputs };

// A member without a dead time, or with a discrete model, leaves out the parameters that it does not need.
enum class Param { Feedthrough, DeadTime, PadeOrder, Accuracy, A, B, C, D, InitialState, Count };

// Describes one of the four blocks. Its objects are template arguments by reference, so they need
// static storage and constant values.
struct Member {
    const char* name;
    bool continuous;
    bool delayed;

    constexpr bool has(Param which) const {
        if (which == Param::DeadTime)
            return delayed;
        return continuous || (which != Param::PadeOrder && which != Param::Accuracy);
    }

    // Counts the parameters that this member has ahead of the given one. A is at index 1 in
    // LTIDISC, behind the feedthrough, but at 4 in LTICONTD. For Param::Count the result is the
    // number of parameters: 6 and 9 for these two.
    constexpr int indexOf(Param which) const {
        int index = 0;
        for (int earlier = 0; earlier < static_cast<int>(which); ++earlier)
            index += has(static_cast<Param>(earlier)) ? 1 : 0;
        return index;
    }
};

constexpr Member kContinuous{.name = "LTICONT", .continuous = true, .delayed = false};
constexpr Member kContinuousDelayed{.name = "LTICONTD", .continuous = true, .delayed = true};
constexpr Member kDiscrete{.name = "LTIDISC", .continuous = false, .delayed = false};
constexpr Member kDiscreteDelayed{.name = "LTIDISCD", .continuous = false, .delayed = true};

// One entry for each enumerator of Param, in the same order, because kParams looks them up by its
// value.
constexpr ParamDecl kAllParams[countOf<Param>] = {
    {"feedthrough"},
    {"deadTime"},
    {"padeOrder"},
    {"accuracy"},
    {"A", ParamKind::Array},
    {"B", ParamKind::Array},
    {"C", ParamKind::Array},
    {"D", ParamKind::Array},
    {"x0", ParamKind::Array},
};

// The declarations of one member, packed at compile time: an entry that the member lacks is
// skipped, and the later ones move up to the place that indexOf gives them.
template <const Member& M>
constexpr auto kParams = [] {
    std::array<ParamDecl, M.indexOf(Param::Count)> params{};
    for (int index = 0; index < countOf<Param>; ++index) {
        if (const auto which = static_cast<Param>(index); M.has(which))
            params[M.indexOf(which)] = kAllParams[index];
    }
    return params;
}();

template <const Member& M, Param Which>
constexpr int kIndex = M.indexOf(Which);

// Counted in values and not in steps: with 16 inputs there is room for 1000 input vectors.
constexpr int kDelayLineCapacity = 16000;
constexpr unsigned kDebugFlags = 0x8000;  // add kPrintMatrices to see the matrices at the start

using InputVector = std::array<double, kMostInputs>;
using StateVector = std::array<double, kMostStates>;

struct DelayLine {
    // What stays in the FIFO from one step to the next, a multiple of the number of inputs.
    int valuesBetweenSteps = 0;
    DoubleFifo<kDelayLineCapacity> fifo;
};

// What the steps read of the dialog. A matrix keeps the shape that it was given, so that a new shape still fails.
struct HeldModel {
    double feedthrough = 0;
    HeldArray<kMostStates * kMostStates> a;
    HeldArray<kMostStates * kMostInputs> b;
    HeldArray<kMostOutputs * kMostStates> c;
    HeldArray<kMostOutputs * kMostInputs> d;
    HeldArray<kMostStates> x0;  // of which only the first states are read
};

template <const Member& M>
struct Work {
    HeldModel dialog;
    int status = kOk;  // an error stands until the next model start
    // The reset input at the step before, so that a restart happens on its rising edge and not for
    // as long as it is on.
    bool resetSeen = false;
    // Taken from A, B and C at the start. Matrices that the dialog brings later are checked
    // against it.
    ModelShape shape;
    StateVector state{};
    // A member without this part gets an empty std::monostate, so code that uses the part must
    // stand under if constexpr.
    std::conditional_t<M.continuous, SampledModel, std::monostate> sampled;
    std::conditional_t<M.delayed, DelayLine, std::monostate> delay;
    HeldInputs<countOf<In>> inputs;
};

ConstMatrix matrixParam(SimStruct* S, int index) {
    return {paramArray(S, index).data(), paramRows(S, index), paramColumns(S, index)};
}

// Only after the check of its size may a matrix be read.
template <int Capacity>
ConstMatrix viewOf(const HeldArray<Capacity>& held) {
    return {held.elements.data(), held.rows, held.columns};
}

template <const Member& M>
void takeDialog(SimStruct* S, HeldModel& dialog) {
    // The enumerator serves as the index here, because the feedthrough comes first in all four
    // members.
    dialog.feedthrough = heldValue(param(S, Param::Feedthrough), dialog.feedthrough);
    takeArray(S, kIndex<M, Param::A>, dialog.a);
    takeArray(S, kIndex<M, Param::B>, dialog.b);
    takeArray(S, kIndex<M, Param::C>, dialog.c);
    takeArray(S, kIndex<M, Param::D>, dialog.d);
    takeArray(S, kIndex<M, Param::InitialState>, dialog.x0);
}

bool hasFeedthrough(const HeldModel& dialog) {
    return dialog.feedthrough == 1;
}

// The low byte of the value as a 64-bit integer, which saturates.
bool isSwitchedOn(double value) {
    constexpr double kIntegerRange = 0x1p63;
    // So 1 and 257 are on, while 0.5 and 256 are off and -1, with a low byte of 0xFF, is on.
    // Beyond the range the largest integer ends in 0xFF and the smallest in 0, so the sign
    // decides. NaN fails both comparisons and is off.
    return std::abs(value) < kIntegerRange ? (static_cast<std::int64_t>(value) & 0xFF) != 0 : value > 0;
}

bool dynamicsFit(const HeldModel& dialog, const ModelShape& shape) {
    return stateMatrixFits(shape, viewOf(dialog.a)) && inputMatrixFits(shape, viewOf(dialog.b));
}

// D is checked while the feedthrough is on. With it off, D is not read and may have another shape.
bool outputEquationFits(const HeldModel& dialog, const ModelShape& shape) {
    return outputMatrixFits(shape, viewOf(dialog.c)) &&
           (!hasFeedthrough(dialog) || feedthroughMatrixFits(shape, viewOf(dialog.d)));
}

// Loads the initial state, and forgets the inputs that are under way.
template <const Member& M>
void restart(Work<M>& work) {
    // Checked at a reset too, since the dialog may have brought another x0 after the start.
    if (!initialStateFits(work.shape, viewOf(work.dialog.x0))) {
        work.status = kErrArraySize;
        return;
    }
    mCopyVec(work.status, work.state, work.dialog.x0.values().first(work.shape.states));
    if constexpr (M.delayed) {
        blkFifoClear(work.delay.fifo);
        // Zeros take the place of the inputs before the restart. Their number must be exactly
        // this, or updateState would pop inputs of the wrong age.
        for (int count = 0; count < work.delay.valuesBetweenSteps; ++count)
            blkFifoPush(work.delay.fifo, 0);
    }
}

// Sizes the delay line, and returns the part of the dead time beyond its whole steps.
template <const Member& M>
double splitDeadTime(SimStruct* S, Work<M>& work, double stepTime) {
    // fmax also turns NaN into 0, so a negative or undefined dead time counts as none.
    const double deadTime = std::fmax(param(S, kIndex<M, Param::DeadTime>), 0);
    // A dead time of 2.5 steps gives 2 whole steps in a continuous member, with half a step left
    // over. A discrete one has no use for a remainder and rounds to 3.
    const double wholeSteps = std::trunc(deadTime / stepTime + (M.continuous ? 0 : 0.5));
    // Over a step with a remainder two input vectors act one after the other, so a continuous
    // member keeps one vector more.
    const double vectorsBetweenSteps = M.continuous ? wholeSteps + 1 : wholeSteps;
    // The extra vector is the present one: updateState pushes it before it pops the oldest.
    if ((vectorsBetweenSteps + 1) * work.shape.inputs > kDelayLineCapacity) {
        blkPrintf("%s: Dead time is too long!\n", M.name);
        work.status = kErrArraySize;
        return 0;
    }
    work.delay.valuesBetweenSteps = toInt(vectorsBetweenSteps * work.shape.inputs);
    // The limits catch rounding in the division and the product, which could put the remainder
    // slightly outside the step.
    return std::fmin(std::fmax(deadTime - wholeSteps * stepTime, 0), stepTime);
}

template <const Member& M>
void discretise(SimStruct* S, Work<M>& work, double stepTime, double fraction) {
    const ConstMatrix a = viewOf(work.dialog.a);
    const ConstMatrix b = viewOf(work.dialog.b);
    const PadeRequest request{toInt(param(S, kIndex<M, Param::PadeOrder>)), param(S, kIndex<M, Param::Accuracy>)};
    if constexpr (M.delayed)
        lticontdDiscretise(work.status, work.sampled, a, b, stepTime, fraction, request);
    else
        lticontDiscretise(work.status, work.sampled, a, b, stepTime, request);
}

template <const Member& M>
void mdlInitializeConditions(SimStruct* S) {
    Work<M>& work = workOf<Work<M>>(S);
    const double stepTime = blkStepTime(S);
    // Relies on the arrays being the last parameters in Param. It prints before the checks, so
    // that matrices which do not fit can be seen too.
    for (int index = kIndex<M, Param::A>; index < kIndex<M, Param::Count>; ++index)
        mPrint(kDebugFlags, kParams<M>[index].name, matrixParam(S, index));

    takeDialog<M>(S, work.dialog);
    const HeldModel& dialog = work.dialog;
    // The shape comes from one side of each matrix. The checks below then test the other sides
    // against it.
    work.shape = {.states = dialog.a.rows,
                  .inputs = dialog.b.columns,
                  .outputs = dialog.c.rows,
                  .blockName = M.name,
                  .matrixSuffix = M.continuous ? 'c' : 'd'};
    if (!dynamicsFit(dialog, work.shape) || !outputEquationFits(dialog, work.shape) ||
        !initialStateFits(work.shape, viewOf(dialog.x0))) {
        work.status = kErrArraySize;
        return;
    }

    [[maybe_unused]] double fraction = 0;
    if constexpr (M.delayed)
        fraction = splitDeadTime(S, work, stepTime);
    if constexpr (M.continuous)
        discretise(S, work, stepTime, fraction);
    // Comes last, because the number of zeros in the delay line follows from splitDeadTime.
    restart(work);
}

// Just stores the new values. Whether they still fit is found out by the next advance or restart.
template <const Member& M>
void mdlProcessParameters(SimStruct* S) {
    takeDialog<M>(S, workOf<Work<M>>(S).dialog);
}

// sum += matrix·x
void addProduct(int& status, std::span<double> sum, ConstMatrix matrix, std::span<const double> x) {
    // Has room for kMostStates rows, which also limits the outputs when D is the matrix. The
    // elements beyond the matrix stay unset and are not added.
    StateVector product;
    mMulAx(status, product, matrix, x);
    mAddxy(status, sum, sum.first(matrix.rows), product);
}

// The feedthrough takes the present inputs, also in a member with a dead time.
template <const Member& M>
void writeOutputs(SimStruct* S, Work<M>& work, const InputVector& inputs) {
    std::array<double, kMostOutputs> outputs;
    mMulAx(work.status, outputs, viewOf(work.dialog.c), work.state);
    if (hasFeedthrough(work.dialog))
        addProduct(work.status, outputs, viewOf(work.dialog.d), inputs);
    for (int index = 0; index < work.shape.outputs; ++index)
        setOutput(S, static_cast<int>(Out::FirstOutput) + index, outputs[index]);
}

template <const Member& M>
void updateState(Work<M>& work, InputVector& inputs) {
    const int states = work.shape.states;
    const int count = work.shape.inputs;
    if constexpr (M.delayed) {
        // Pushing first makes a dead time of zero work in a discrete member: the present inputs
        // come straight back out.
        blkFifoPushVec(work.delay.fifo, inputs.data(), count);
        blkFifoPopVec(work.delay.fifo, inputs.data(), count);
    }

    // The product must not be written over its own factor, as the rows are stored in blocks while
    // later blocks still read x.
    const StateVector before = work.state;
    if constexpr (M.continuous) {
        mMulAx(work.status, work.state, {work.sampled.transition.data(), states, states}, before);
        if constexpr (M.delayed) {
            // With a dead time of 2.5 steps the FIFO held three vectors, so the popped one is
            // three steps old. It acts in the first part of the step, and the vector now at the
            // front, two steps old, in the rest.
            addProduct(work.status, work.state, {work.sampled.olderInput.data(), states, count}, inputs);
            if (count > 0)
                blkFifoReadVec(work.delay.fifo, inputs.data(), count, 0);
        }
        addProduct(work.status, work.state, {work.sampled.newerInput.data(), states, count}, inputs);
    } else {
        mMulAx(work.status, work.state, viewOf(work.dialog.a), before);
        addProduct(work.status, work.state, viewOf(work.dialog.b), inputs);
    }
}

template <const Member& M>
void advance(SimStruct* S, Work<M>& work) {
    // A continuous member steps with the matrices sampled at the start, so a later change of A or
    // B has no effect on it and needs no check. A discrete one reads A and B directly in each
    // step. C and D are read directly by both.
    const bool matricesFit =
        (M.continuous || dynamicsFit(work.dialog, work.shape)) && outputEquationFits(work.dialog, work.shape);
    if (!matricesFit) {
        work.status = kErrArraySize;
        return;
    }
    // Set as far as the model has inputs. The products read no further, as the matrices have that
    // many columns.
    InputVector inputs;
    for (int index = 0; index < work.shape.inputs; ++index)
        inputs[index] = work.inputs[static_cast<int>(In::FirstInput) + index];
    // Must come before updateState, which moves the state on and, with a dead time, replaces the
    // inputs by delayed ones.
    writeOutputs(S, work, inputs);
    updateState(work, inputs);
}

template <const Member& M>
void mdlOutputs(SimStruct* S) {
    Work<M>& work = workOf<Work<M>>(S);
    if (work.status == kOk) {
        takeInputs(S, work.inputs);
        const bool reset = isSwitchedOn(work.inputs[In::Reset]);
        // A rising reset loads the initial state and writes no model outputs. While reset stays
        // on, nothing moves; hold likewise freezes the state and the outputs.
        if (reset && !work.resetSeen)
            restart(work);
        else if (!reset && !isSwitchedOn(work.inputs[In::Hold]))
            advance(S, work);
        work.resetSeen = reset;
    }
    setOutput(S, Out::Status, work.status);
}
// How many inputs a model reads follows from B.
constexpr InputDecl kInputNames[] = {
    {"reset", kOption}, {"hold", kOption}, {"u1", kOption},  {"u2", kOption},  {"u3", kOption},  {"u4", kOption},
    {"u5", kOption},    {"u6", kOption},   {"u7", kOption},  {"u8", kOption},  {"u9", kOption},  {"u10", kOption},
    {"u11", kOption},   {"u12", kOption},  {"u13", kOption}, {"u14", kOption}, {"u15", kOption}, {"u16", kOption}};

constexpr const char* kOutputNames[] = {"status", "y1",  "y2",  "y3",  "y4",  "y5",  "y6",  "y7", "y8",
                                        "y9",     "y10", "y11", "y12", "y13", "y14", "y15", "y16"};

template <const Member& M>
constexpr BlockType blockTypeOf() {
    return {.params = kParams<M>,
            .inputs = countOf<In>,
            .outputs = countOf<Out>,
            .inputNames = kInputNames,
            .outputNames = kOutputNames,
            .work = workRecord<Work<M>>(),
            .mdlInitializeConditions = mdlInitializeConditions<M>,
            .mdlProcessParameters = mdlProcessParameters<M>,
            .mdlOutputs = mdlOutputs<M>};
}

}  // namespace

// A const object at namespace scope has internal linkage unless it is declared extern, and other
// sources could not refer to it.
extern const BlockType kLticont = blockTypeOf<kContinuous>();
extern const BlockType kLticontd = blockTypeOf<kContinuousDelayed>();
extern const BlockType kLtidisc = blockTypeOf<kDiscrete>();
extern const BlockType kLtidiscd = blockTypeOf<kDiscreteDelayed>();

}  // namespace qor
