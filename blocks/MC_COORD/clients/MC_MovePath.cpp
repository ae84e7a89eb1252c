// MC_MovePath and MCK_MovePath: along a rational B-spline of degree 5, under a given time law or one with two ramps.
#include <vector>

#include "blocks/MC_COORD/clients/clientValues.hpp"

namespace qor {
namespace {

// Checks a spline path with its time law, copies the tables into the block's heap and gives the
// group views of that copy. mdlInitializeConditions makes room beforehand; at a start readPath
// checks everything, picks a copy through unusedCopy and fills it. With a total time other than 0,
// buildOwnLaw then replaces the copied law. The tables are parameters in both bindings; only
// times, modes and the first reserved value can come from ports.
constexpr ParamDecl kParams[] = {{"xtt"},
                                 {"xrt"},
                                 {"CoordSystem"},
                                 {"BufferMode"},
                                 {"TransitionMode"},
                                 {"TransitionParameter"},
                                 {"Superimposed"},
                                 {"Reserved1", ParamKind::Any},
                                 {"ControlPoints", ParamKind::Array},
                                 {"PK", ParamKind::Array},
                                 {"Weights", ParamKind::Array},
                                 {"PV", ParamKind::Array},
                                 {"PT", ParamKind::Array},
                                 {"Reserved2", ParamKind::Any}};

// Both blocks have these as their last parameters.
enum class Table { ControlPoints, Knots, Weights, Coefficients, Breakpoints, Reserved, Count };

constexpr Place kTotalTime = {.port = 2, .param = 0};
constexpr Place kRampTime = {.port = 3, .param = 1};
constexpr Place kModes = {.port = 4, .param = 2};
constexpr Place kReserved = {.port = kModes.port + countOf<Mode>, .param = kModes.param + countOf<Mode>};
// CoordSystem and BufferMode have no default.
constexpr auto kInputNames = clientInputs<kReserved.port + 1>(
    kParams, {{kTotalTime}, {kRampTime}, {kModes, countOf<Mode>}, {kReserved}}, kModes.port + 2);

constexpr double kTimeZero = 1e-6;
// Below 1, so that the middle interval of the block's own law, totalTime - 2 * rampTime, keeps a
// length above zero.
constexpr double kMostInRamps = 0.999999;  // the share of the total time
constexpr double kLeastSteps = 3;
constexpr size_t kOwnLawIntervals = 3;

// The host may replace a parameter's storage while the group still reads the path.
struct PathCopy {
    std::vector<double> controlPoints;
    std::vector<double> weights;
    std::vector<double> knots;
    std::vector<double> coefficients;
    std::vector<double> breakpoints;
};

// The block may be started again while its previous path still brakes.
using PathCopies = std::array<PathCopy, 2>;

// Counts from the end, because the two bindings have different numbers of parameters:
// ControlPoints is index 0 of 6 with ports and index 8 of 14 without.
int indexOf(SimStruct* S, Table table) {
    return ssGetNumSFcnParams(S) - countOf<Table> + static_cast<int>(table);
}

std::span<const double> tableOf(SimStruct* S, Table table) {
    return paramArray(S, indexOf(S, table));
}

int sizeOf(std::span<const double> values) {
    return static_cast<int>(values.size());
}

// The first kSplineOrder knots are 0 and as many at the end 1; those between rise.
bool knotIsInOrder(std::span<const double> knots, int i, int points) {
    if (i < kSplineOrder)
        return knots[i] == 0;
    // With 8 points there are 14 knots: 0 to 5 are 0, 6 and 7 rise strictly between 0 and 1, and 8
    // to 13 are 1. A NaN fails these comparisons and so counts as out of order.
    return i < points ? knots[i - 1] < knots[i] && knots[i] < 1 : knots[i] == 1;
}

// The last knot or breakpoint that is out of order, or -1.
int lastDisorder(std::span<const double> knots, int points, std::span<const double> times) {
    for (int i = sizeOf(knots) - 1; i >= 0; --i)
        if (!knotIsInOrder(knots, i, points))
            return i;
    // Equal neighbours are out of order too: 0, 1, 1 answers 1.
    for (int i = sizeOf(times) - 2; i >= 0; --i)
        if (!(times[i] < times[i + 1]))
            return i;
    return -1;
}

int checkOrder(SimStruct* S) {
    const auto knots = tableOf(S, Table::Knots);
    const auto times = tableOf(S, Table::Breakpoints);
    if (knots.empty() || times.empty())
        return kOk;  // a matter of sizes
    const int disorder = lastDisorder(knots, paramRows(S, indexOf(S, Table::ControlPoints)), times);
    // The law has to begin no later than kTimeZero and end no earlier. Infinite ends would pass
    // the order test, hence areFinite; the knots need no such test, being held between 0 and 1.
    if (disorder < 0 && times.front() <= kTimeZero && times.back() >= kTimeZero && areFinite(times))
        return kOk;
    blkPrintf("MovePath: invalid parametr2(idx=%i, pk[0]=%lf, pk[%i]=%lf, pt[0]=%lf, pt[%i]=%lf)\n", disorder,
              knots.front(), sizeOf(knots) - 1, knots.back(), times.front(), sizeOf(times) - 1, times.back());
    return kErrInvalidParameter;
}

int checkSizes(SimStruct* S, int n) {
    const int points = paramRows(S, indexOf(S, Table::ControlPoints));
    const int dimension = paramColumns(S, indexOf(S, Table::ControlPoints));
    const int knots = sizeOf(tableOf(S, Table::Knots));
    const int lawRows = paramRows(S, indexOf(S, Table::Coefficients));
    const int intervals = paramColumns(S, indexOf(S, Table::Coefficients));
    const int times = sizeOf(tableOf(S, Table::Breakpoints));
    // For n = 3 and 8 points this wants 8 x 3 control points, 8 weights and 14 knots; a law of 4
    // intervals wants 6 x 4 coefficients and 5 breakpoints.
    if (dimension == n && points >= kSplineOrder && sizeOf(tableOf(S, Table::Weights)) == points &&
        knots == points + kSplineOrder && lawRows == kSplineOrder && intervals > 0 && intervals == times - 1)
        return kOk;
    blkPrintf("MovePath: range error(cnt=%i, rowPC=%i, colPC=%i, colPK=%i, rowPV=%i, colPV=%i, cntPT=%i)\n", n, points,
              dimension, knots, lawRows, intervals, times);
    return kErrArraySize;
}

// u runs from 0 to 1 at a constant rate, between two ramps that begin and end without slope or bend.
void buildOwnLaw(double totalTime, double rampTime, double step, PathCopy& copy) {
    if (rampTime <= step) {
        copy.breakpoints = {0, totalTime};
        copy.coefficients = {0, 1, 0, 0, 0, 0};
        return;
    }
    // For a total of 10 and ramps of 2, e is 0.125: the middle covers 0.75 in 6, a rate of 0.125,
    // which is also the slope 2 * e / rampTime at which the ramp ends.
    const double e = 0.5 * rampTime / (totalTime - rampTime);  // the share of u that one ramp covers
    // Each row below is one interval's polynomial, constant term first, in a time that runs from 0
    // to 1 over that interval. The values meet at e and 1 - e, and the last row ends at 1.
    copy.breakpoints = {0, rampTime, totalTime - rampTime, totalTime};
    // clang-format off
    copy.coefficients = {0,     0,         0, 2 * e,  -e, 0,
                         e,     1 - 2 * e, 0, 0,      0,  0,
                         1 - e, 2 * e,     0, -2 * e, e,  0};
    // clang-format on
}

void copyTables(SimStruct* S, PathCopy& copy) {
    const auto take = [S](Table table, std::vector<double>& values) {
        const auto given = tableOf(S, table);
        values.assign(given.begin(), given.end());
    };
    take(Table::ControlPoints, copy.controlPoints);
    take(Table::Weights, copy.weights);
    take(Table::Knots, copy.knots);
    take(Table::Coefficients, copy.coefficients);
    take(Table::Breakpoints, copy.breakpoints);
}

// A copy is recognised by the address of its control points. Only the first is tested; the second
// is the answer whenever a plan still reads the first.
PathCopy& unusedCopy(SimStruct* S, const AxesGroupRecord& group) {
    auto& [first, second] = heapOf<PathCopies>(S);
    const auto runsFirst = [points = first.controlPoints.data()](const GroupPlan& plan) {
        return plan.kind == GroupCommandKind::Path && plan.spline.path.controlPoints.data() == points;
    };
    // A plan can keep the address of a path that is over, so a match counts only while the main
    // channel runs or the superimposed one runs out.
    const bool inUse = (group.mainState == MainState::Running && runsFirst(group.mainPlan)) ||
                       (group.superRunsOut && runsFirst(group.superPlan));
    return inUse ? second : first;
}

int readPath(const ClientValues& values, const AxesGroupRecord& group, GroupCommand& command) {
    SimStruct* S = values.S;
    const double step = blkStepTime(S);
    const double totalTime = values.number(kTotalTime);
    const double rampTime = values.number(kRampTime);
    // A total time of 0 selects the given law and then admits no ramp but 0. A total of 10 admits
    // ramps up to 4.999995.
    const bool timesAreValid = std::isfinite(totalTime) && isWithin(2 * rampTime, 0, kMostInRamps * totalTime) &&
                               (totalTime == 0 || totalTime >= kLeastSteps * step);
    command.word.kind = GroupCommandKind::Path;
    if (!readModes(values, kModes, command) || !timesAreValid) {
        blkPrintf("MovePath: invalid parametr1(xtt=%lf, xrt=%lf, tmode=%i, bmode=%i)\n", totalTime, rampTime,
                  toInt(values.number(kModes, Mode::Transition)), toInt(values.number(kModes, Mode::Buffer)));
        return kErrInvalidParameter;
    }
    const int n = coordinateCount(group.settings, command.word.coordSystem);
    // Order and sizes of the given law are checked even where the block's own law will replace it.
    if (const int code = checkOrder(S))
        return code;
    if (const int code = checkSizes(S, n))
        return code;
    if (!areFinite(tableOf(S, Table::ControlPoints)) || !areFinite(tableOf(S, Table::Weights)))
        return kErrInvalidParameter;

    // Nothing is copied before all checks have passed, so a refused start leaves both copies as
    // they were.
    PathCopy& copy = unusedCopy(S, group);
    copyTables(S, copy);
    // Has to follow copyTables, which would overwrite the law built here.
    if (totalTime != 0)
        buildOwnLaw(totalTime, rampTime, step, copy);
    command.slot.path = {n, copy.controlPoints, copy.weights, copy.knots, copy.coefficients, copy.breakpoints};
    return kOk;
}

// With room for the tables as they are now, a start allocates nothing.
void mdlInitializeConditions(SimStruct* S) {
    for (PathCopy& copy : heapOf<PathCopies>(S)) {
        copyTables(S, copy);
        // The given law may be shorter than the block's own, which takes 18 coefficients and 4
        // breakpoints.
        copy.coefficients.reserve(kOwnLawIntervals * kSplineOrder);
        copy.breakpoints.reserve(kOwnLawIntervals + 1);
    }
}

template <Binding kBinding>
void mdlOutputs(SimStruct* S) {
    // No array is tested for presence here: checkOrder and checkSizes deal with empty tables.
    runMoveClient(S, true, {}, [S](const AxesGroupRecord& group, GroupCommand& command) {
        return readPath({S, kBinding}, group, command);
    });
}

template <Binding kBinding>
constexpr BlockType pathBlock() {
    BlockType type = clientBlock(kBinding, kInputNames, kParams, mdlOutputs<kBinding>);
    // With ports, the times and modes are no parameters, so only the tables remain; indexOf relies
    // on their being last.
    if (kBinding == Binding::Ports)
        type.params = std::span(kParams).last(countOf<Table>);
    type.heap = heapRecord<PathCopies>();
    type.mdlInitializeConditions = mdlInitializeConditions;
    return type;
}

}  // namespace

extern const BlockType kMovePath = pathBlock<Binding::Ports>();
extern const BlockType kBoundMovePath = pathBlock<Binding::Parameters>();

}  // namespace qor
