// What the main motion of an axis leaves of the axis's limits to a superimposed move beside it.
#include "blocks/MC_SINGLE/move/sharedLimits.hpp"

#include <array>
#include <optional>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/move/moveMotion.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

// The main motion from slot 1 on, as far as the axis record tells it: the active move's way to its end under its own
// limits, a velocity move's ramp, or what has no owner going on at its velocity. Past its plan it goes on at its end
// velocity. Slot 1 is the main slot that both block orders see written.
struct MainForecast {
    MoveProfile profile;
    KinematicState start;
    double timeOfSlotOne = 0;  // along the profile
    bool endless = false;      // past the profile it keeps its velocity until another command takes the axis
};

// Where the main channel's owner is a move that has told its plan, that plan is the forecast, exactly.
std::optional<MainForecast> toldMain(const AxisRecord& axis) {
    const PublishedPlan& published = axis.mainPlan;
    if (!published.profile || published.by != axis.activeCommand)
        return std::nullopt;
    const double timeOfSlotOne = static_cast<double>(axis.stepCount + 1 - published.anchorStep) * axis.axisStepTime;
    // A move that ends in motion leaves the axis coasting, unless a command queued behind it takes over.
    return MainForecast{*published.profile, stateOf(axis.slots[1]), timeOfSlotOne,
                        published.endless || !axis.bufferedCommand};
}

double timeLeftOf(const MainForecast& main) {
    return std::max(durationOf(main.profile.plan) - main.timeOfSlotOne, 0.0);
}

std::optional<MainForecast> forecastMain(const AxisRecord& axis) {
    if (std::optional<MainForecast> told = toldMain(axis))
        return told;
    const SetpointSlot& now = axis.slots[1];
    const double step = axis.axisStepTime;
    const bool accelerates = std::abs(now.acceleration) >= accelerationTolerance(axis);
    MainForecast forecast;
    forecast.start = {0, now.velocity, now.acceleration};
    BreakpointPlan& plan = forecast.profile.plan;
    plan.count = 0;
    plan.append({0, 0});
    const MoveLimits limits = moveLimitsOf(axis, axis.activeLimits, step);
    // A stop or the axis's own ramp keeps other values there, which no planner takes.
    const bool plannable = limits.amax > 0 && limits.dmax > 0 && limits.vmax >= 0;
    if (!axis.activeCommand || !plannable) {
        // The axis's own coast takes its acceleration back with a jerk that is not told here.
        if (accelerates)
            return std::nullopt;
        forecast.endless = !axis.activeCommand;
    } else if (axis.activeReachesTarget) {
        const KinematicState end = {axis.targetOffset - now.displacement, axis.endVelocity,
                                    std::clamp(axis.endAcceleration, -limits.dmax, limits.amax)};
        const int code = planMove(forecast.start, end, limits, jerkTolerance(axis, step), plan);
        if (isError(code))
            return std::nullopt;
    } else if (axis.axisState == AxisState::ContinuousMotion) {
        PhaseList phases;
        phases.jerkForm = limits.jmax > 0;
        GetDistance(now.velocity, axis.endVelocity, now.acceleration, 0, limits, &phases);
        mcProfileFromPhases(phases, now.acceleration, 0, plan);
    } else if (accelerates) {
        // A command whose way the record does not tell: only its steady motion can be shared.
        return std::nullopt;
    }
    startProfile(forecast.profile, 0, now.velocity);
    forecast.start.position = now.displacement;  // where the slots have it, as slot 0's
    return forecast;
}

// The other channel's motion, slot by slot from slot 0 of this step: what the slots already hold, then its plan. The
// plan's positions count from where it began, which a fold since may have moved: they are laid onto slot 1.
struct Companion {
    MoveProfile profile;
    double timeOfSlotZero;  // along the profile
    KinematicState slotZero;
    KinematicState slotOne;
    double step;
    double planAtSlotOne = 0;  // the plan's position there
};

// Slots before 0 are past; the plan tells them only where it already ran then (hasRunSince).
KinematicState companionAt(Companion& companion, int64_t slot) {
    if (slot == 0 || slot == 1)
        return slot == 0 ? companion.slotZero : companion.slotOne;
    KinematicState state =
        evaluateProfile(companion.profile, companion.timeOfSlotZero + static_cast<double>(slot) * companion.step);
    state.position += companion.slotOne.position - companion.planAtSlotOne;
    return state;
}

bool hasRunSince(const Companion& companion, int64_t slot) {
    return companion.timeOfSlotZero + static_cast<double>(slot) * companion.step >= -1e-9 * companion.step;
}

Companion companionFrom(const MoveProfile& profile, double timeOfSlotZero, const KinematicState& slotZero,
                        const KinematicState& slotOne, double step) {
    Companion companion = {profile, timeOfSlotZero, slotZero, slotOne, step};
    companion.planAtSlotOne = evaluateProfile(companion.profile, timeOfSlotZero + step).position;
    return companion;
}

// The forecast starts at slot 1.
Companion companionOf(const AxisRecord& axis, const MainForecast& main) {
    const double step = axis.axisStepTime;
    return companionFrom(main.profile, main.timeOfSlotOne - step, stateOf(axis.slots[0]), main.start, step);
}

// A superimposed move's own plan, where it has told it.
std::optional<Companion> superimposedCompanion(const AxisRecord& axis) {
    const PublishedPlan& published = axis.superimposedPlan;
    const bool told = published.profile && published.by == axis.superimposedCommand &&
                      hasFlag(axis, kSuperimposedActive) && !hasFlag(axis, kPhaseShiftActive);
    if (!told)
        return std::nullopt;
    const double step = axis.axisStepTime;
    return companionFrom(*published.profile, static_cast<double>(axis.stepCount - published.anchorStep) * step,
                         stateOf(axis.superimposedSlots[0]), stateOf(axis.superimposedSlots[1]), step);
}

// The sum of two set-points against the axis's limits, as the axis checks them, and its mean acceleration and its jerk
// over each step; and what the positions show of them, differenced step by step as whatever follows the axis sees
// them, where a velocity that rises and falls again within a step passes the limits between the set-points.
struct SumWatch {
    const AxisRecord& axis;
    bool jerkLimited;
    KinematicState last;
    int differenced = 0;  // how many of the differences below are known yet
    double meanVelocity = 0;
    double meanAcceleration = 0;
    double spread = 0;  // of meanVelocity either way, where it is only known to within the jerk
};

// The step before the judged ones is past and its positions are gone; its mean velocity follows from the state at
// its end, exactly where the acceleration was steady over it, else to within the jerk that the axis allows.
void startFromThePast(SumWatch& watch) {
    const double step = watch.axis.axisStepTime;
    watch.meanVelocity = watch.last.velocity - watch.last.acceleration * step / 2;
    watch.spread = watch.jerkLimited ? watch.axis.params.maxJerk * step * step / 6 : 0;
    watch.differenced = 1;
}

bool withinRamps(const AxisRecord& axis, double velocity, double acceleration) {
    constexpr double kMargin = 1 + 1e-9;  // of each limit: a plan at a limit meets it to a rounding
    const AxisParameters& params = axis.params;
    // At rest the sum speeds up the way its acceleration points, as it starts off or turns.
    const double speedGain = directionOf(velocity) * acceleration;
    return isAtRest(axis, velocity) ? std::abs(acceleration) <= kMargin * params.maxAccelerationAppl
                                    : speedGain <= kMargin * params.maxAccelerationAppl &&
                                          -speedGain <= kMargin * params.maxDecelerationAppl;
}

// Each difference of the positions rounds by a few units of their last place.
bool positionsKeepLimits(SumWatch& watch, double position) {
    constexpr double kMargin = 1 + 1e-9;
    const AxisRecord& axis = watch.axis;
    const AxisParameters& params = axis.params;
    const double step = axis.axisStepTime;
    const double rounding = 2e-15 * (std::abs(position) + 1) / step;
    const double meanVelocity = (position - watch.last.position) / step;
    bool keeps = std::abs(meanVelocity) <= kMargin * params.maxVelocityAppl + rounding;
    if (watch.differenced >= 1) {
        const double slack = 2 * rounding / step;
        for (const double before : {watch.meanVelocity - watch.spread, watch.meanVelocity + watch.spread}) {
            const double meanAcceleration = (meanVelocity - before) / step;
            const double speedGain = directionOf(meanVelocity + before) * meanAcceleration;
            const bool bothWays = before * meanVelocity <= 0;
            const double gainLimit = bothWays ? std::max(params.maxAccelerationAppl, params.maxDecelerationAppl)
                                              : params.maxAccelerationAppl;
            const double lossLimit = bothWays ? gainLimit : params.maxDecelerationAppl;
            keeps = keeps && speedGain <= kMargin * gainLimit + slack && -speedGain <= kMargin * lossLimit + slack;
        }
        const double meanAcceleration = (meanVelocity - watch.meanVelocity) / step;
        if (watch.jerkLimited && watch.differenced >= 2)
            keeps = keeps && std::abs(meanAcceleration - watch.meanAcceleration) / step <=
                                 kMargin * params.maxJerk + 2 * slack / step;
        watch.meanAcceleration = meanAcceleration;
    }
    watch.meanVelocity = meanVelocity;
    watch.spread = 0;
    watch.differenced = std::min(watch.differenced + 1, 2);
    return keeps;
}

bool keepsLimits(SumWatch& watch, const KinematicState& main, const KinematicState& extra) {
    constexpr double kMargin = 1 + 1e-9;
    const AxisRecord& axis = watch.axis;
    const double step = axis.axisStepTime;
    const KinematicState sum = {main.position + extra.position, main.velocity + extra.velocity,
                                main.acceleration + extra.acceleration};
    const double meanAcceleration = (sum.velocity - watch.last.velocity) / step;
    bool keeps = std::abs(sum.velocity) <= kMargin * axis.params.maxVelocityAppl &&
                 withinRamps(axis, sum.velocity, sum.acceleration) &&
                 withinRamps(axis, (sum.velocity + watch.last.velocity) / 2, meanAcceleration);
    if (watch.jerkLimited)
        keeps = keeps && std::abs(sum.acceleration - watch.last.acceleration) <= kMargin * axis.params.maxJerk * step;
    keeps = keeps && positionsKeepLimits(watch, main.position + extra.position);
    watch.last = sum;
    return keeps;
}

// What the main motion may still use once the steps that are judged one by one are over: exactly its end velocity
// where its plan has ended by then, else as much as its own limits allow.
struct MainTail {
    double velocity;  // signed where the acceleration is 0
    double acceleration;
    double jerk;
};

MainTail tailOf(const AxisRecord& axis, MainForecast main, bool endsWithin) {
    if (endsWithin)
        return {evaluateProfile(main.profile, durationOf(main.profile.plan)).velocity, 0, 0};
    const MotionLimits& own = axis.activeLimits;
    const double speed = std::max({std::abs(main.start.velocity), own.velocity, std::abs(axis.endVelocity)});
    return {speed, std::max(own.acceleration, own.deceleration), own.jerk};
}

// Beyond those steps the superimposed move keeps the limits beside that tail wherever its own peaks do.
bool tailFits(const AxisRecord& axis, const MainTail& tail, const MoveLimits& own, double direction) {
    const AxisParameters& params = axis.params;
    const double peakVelocity = tail.acceleration == 0
                                    ? std::max(std::abs(tail.velocity), std::abs(tail.velocity + direction * own.vmax))
                                    : tail.velocity + own.vmax;
    const bool jerkFits = !hasJerkLimit(axis, own.dt) || own.jmax + tail.jerk <= params.maxJerk;
    return peakVelocity <= params.maxVelocityAppl &&
           std::max(own.amax, own.dmax) + tail.acceleration <=
               std::min(params.maxAccelerationAppl, params.maxDecelerationAppl) &&
           jerkFits;
}

constexpr int64_t kStepsAfter = 3;      // in which a motion may still brake into its end
constexpr int64_t kMostSteps = 20'000;  // judged one by one in a step, whatever the lengths of the two plans

int64_t stepsOf(const BreakpointPlan& plan, double step) {
    return static_cast<int64_t>(std::min(std::ceil(durationOf(plan) / step), 1e15)) + kStepsAfter;
}

// What the superimposed channel did over the two steps before a plan of it starts: nothing, or the plan that it told,
// where that plan already ran then. Else it is not known.
struct ChannelPast {
    bool stoodStill = false;
    std::optional<Companion> plan;
};

ChannelPast superimposedPast(const AxisRecord& axis, int from) {
    if (!hasFlag(axis, kSuperimposedActive))
        return {.stoodStill = true, .plan = std::nullopt};
    std::optional<Companion> told = superimposedCompanion(axis);
    if (told && hasRunSince(*told, from - 2))
        return {.stoodStill = false, .plan = told};
    return {};
}

// Where both channels' motion over the two steps before `from` is known, so are the positions that the axis put out
// then, and with them the jerk of the first judged step. `ownPosition` is this channel's position at `from`, from
// which the plan that it told counts back.
bool startFromPositions(SumWatch& watch, Companion& other, ChannelPast& past, double ownPosition, int from) {
    if (!(past.stoodStill || past.plan) || !hasRunSince(other, from - 2))
        return false;
    const double toldThen = past.plan ? companionAt(*past.plan, from).position : 0;
    const auto sumAt = [&](int slot) {
        const double own = past.plan ? ownPosition + companionAt(*past.plan, slot).position - toldThen : ownPosition;
        return companionAt(other, slot).position + own;
    };
    const double step = watch.axis.axisStepTime;
    const double before = sumAt(from - 1);
    const double meanVelocityBefore = (before - sumAt(from - 2)) / step;
    watch.meanVelocity = (watch.last.position - before) / step;
    watch.meanAcceleration = (watch.meanVelocity - meanVelocityBefore) / step;
    watch.spread = 0;
    watch.differenced = 2;
    return true;
}

// The sum of `plan`, which starts at the slot `from` with the state `start`, and the other channel, in each of the
// `judged` steps after that slot; `past` is what this channel did before.
bool sumKeepsLimits(const AxisRecord& axis, Companion other, const BreakpointPlan& plan, const KinematicState& start,
                    int from, int64_t judged, ChannelPast past = {}) {
    const double step = axis.axisStepTime;
    MoveProfile own;
    own.plan = plan;
    startProfile(own, 0, start.velocity);
    const KinematicState otherThen = companionAt(other, from);
    SumWatch watch = {axis,
                      hasJerkLimit(axis, step),
                      {otherThen.position + start.position, otherThen.velocity + start.velocity,
                       otherThen.acceleration + start.acceleration}};
    if (!startFromPositions(watch, other, past, start.position, from))
        startFromThePast(watch);
    for (int64_t slot = from + 1; slot <= from + judged; ++slot) {
        const KinematicState mine = evaluateProfile(own, static_cast<double>(slot - from) * step);
        if (!keepsLimits(watch, companionAt(other, slot), mine))
            return false;
    }
    return true;
}

// Every step of the superimposed plan from the slot after `from`, and a few after it; at most so many steps. Slot 1
// of the main motion is what it has already written, also where a plan evaluates another acceleration at its start.
bool fitsBeside(const AxisRecord& axis, const MainForecast& main, const BreakpointPlan& plan,
                const KinematicState& start, const KinematicState& end, const MoveLimits& own, int from,
                const ChannelPast& past) {
    const double step = axis.axisStepTime;
    const int64_t ownSteps = stepsOf(plan, step);
    const int64_t mainSteps = static_cast<int64_t>(std::ceil(timeLeftOf(main) / step)) + kStepsAfter;
    const int64_t judged = std::min(ownSteps, kMostSteps);
    if (judged < ownSteps &&
        !tailFits(axis, tailOf(axis, main, mainSteps <= judged), own, directionOf(end.position - start.position)))
        return false;
    return sumKeepsLimits(axis, companionOf(axis, main), plan, start, from, judged, past);
}

MoveLimits paced(const MoveLimits& own, double pace) {
    MoveLimits limits = own;
    limits.vmax *= pace;
    limits.amax *= pace * pace;
    limits.dmax *= pace * pace;
    limits.jmax *= pace * pace * pace;
    return limits;
}

constexpr double kPaces[] = {1, 0.8, 0.6, 0.45, 0.3, 0.2, 0.12, 0.06};

// The main motion's velocity once its plan has run out.
double endVelocityOf(const MainForecast& main) {
    MoveProfile profile = main.profile;
    return evaluateProfile(profile, durationOf(profile.plan)).velocity;
}

// What a steady main velocity leaves of the axis's limits. In its own direction the superimposed move has the rest of
// the velocity limit and ramps the sum as its own. Against it the move's speeding up slows the sum and its braking
// speeds the sum up again, so the two ramps trade the axis's limits; where the sum turns round, both bind both, which
// the own limits, never above the axis's, already keep.
MoveLimits besideSteady(const AxisRecord& axis, const MoveLimits& own, double mainVelocity, double direction) {
    MoveLimits limits = own;
    if (isAtRest(axis, mainVelocity))
        return limits;
    const AxisParameters& params = axis.params;
    if (direction * mainVelocity > 0) {
        limits.vmax = std::min(own.vmax, params.maxVelocityAppl - std::abs(mainVelocity));
    } else {
        limits.amax = std::min(own.amax, params.maxDecelerationAppl);
        limits.dmax = std::min(own.dmax, params.maxAccelerationAppl);
    }
    return limits;
}

bool sameLimits(const MoveLimits& one, const MoveLimits& other) {
    return one.vmax == other.vmax && one.amax == other.amax && one.dmax == other.dmax;
}

// A slower pace cannot end with an acceleration beyond its own limits, which a successor may ask of a main move.
bool endsWithin(const KinematicState& end, const MoveLimits& limits) {
    const auto within = [&limits](double velocity, double acceleration) {
        return velocity < 0 || (acceleration <= limits.amax && acceleration >= -limits.dmax);
    };
    return within(end.velocity, end.acceleration) && within(-end.velocity, -end.acceleration);
}

// From a start in motion a plan may end anywhere within the planner's tolerance, which counts by the axis's range; the
// superimposed way must be added exactly.
bool missesItsEnd(const BreakpointPlan& plan, const KinematicState& start, const KinematicState& end) {
    constexpr double kShare = 1e-9;
    const double way = end.position - start.position;
    return std::abs(endOfPlan(plan, start).position - end.position) > kShare * (std::abs(way) + 1);
}

}  // namespace

SharedPace paceBesideMain(const AxisRecord& axis, const MoveLimits& own, int from, const KinematicState& start,
                          const KinematicState& end, int fasterThan, Start channel) {
    const auto takingOver = [&](const MoveLimits& limits) {
        return channel == Start::InMotion ? withJerkToTakeOver(axis, start, from, limits) : limits;
    };
    const std::optional<MainForecast> main = forecastMain(axis);
    if (!main)
        return {.fits = false, .limits = takingOver(own)};
    // Waiting until the main motion has come to rest, and then running at the own pace, may end sooner than a slow
    // pace beside it. Beside a motion that goes on, waiting gains nothing.
    const double mainEndsIn = timeLeftOf(*main);
    const double mainEndVelocity = endVelocityOf(*main);
    const bool mainComesToRest = isAtRest(axis, mainEndVelocity);
    const double mainRestsIn = mainComesToRest ? mainEndsIn : kEndless;
    const MoveLimits steady = besideSteady(axis, own, mainEndVelocity, directionOf(end.position - start.position));
    const bool noRoom = steady.vmax < velocityTolerance(axis);
    const ChannelPast past = superimposedPast(axis, from);
    double alone = kEndless;
    // The own limits first, then those that the steady end of the main motion leaves, each at slower paces. Beside a
    // main motion that is steady already and stays so, what it leaves is exact and comes first: a slower pace of the
    // own limits would slow every ramp and the velocity alike.
    const bool steadyNow = main->endless && timeLeftOf(*main) == 0 && !noRoom && !sameLimits(steady, own);
    const std::array<const MoveLimits*, 2> bases = {steadyNow ? &steady : &own, steadyNow ? &own : &steady};
    int rank = 0;
    for (const MoveLimits* base : bases) {
        if (base == &steady && (noRoom || sameLimits(steady, own)))
            break;
        for (const double pace : kPaces) {
            if (rank >= fasterThan)
                return {.fits = false, .limits = own};
            // A take-over tries its pace with the jerk that keeps its velocities first, then with the pace's own,
            // which may pass its own speed for a while where the sum keeps the axis's limits.
            const MoveLimits plain = paced(*base, pace);
            const MoveLimits raised = takingOver(plain);
            const int thisRank = rank++;
            const int tries = plain.jmax == raised.jmax ? 1 : 2;
            for (int k = 0; k < tries; ++k) {
                const MoveLimits& limits = k == 0 ? raised : plain;
                BreakpointPlan plan;
                const int code = planMove(start, end, limits, jerkTolerance(axis, limits.dt), plan);
                if (code == kWarning && plan.count <= 1)
                    return {.fits = true, .limits = limits, .rank = thisRank};
                if (isError(code))
                    continue;
                if (thisRank == 0 && alone == kEndless)
                    alone = durationOf(plan);
                if (missesItsEnd(plan, start, end))
                    continue;
                if (fitsBeside(axis, *main, plan, start, end, limits, from, past))
                    return {.fits = thisRank == 0 || durationOf(plan) <= mainRestsIn + alone,
                            .limits = limits,
                            .rank = thisRank};
            }
        }
    }
    return {.fits = false,
            .never = main->endless && !mainComesToRest && noRoom,
            .limits = takingOver(paced(own, kPaces[std::size(kPaces) - 1]))};
}

SharedPace paceBesideSuperimposed(const AxisRecord& axis, const MoveLimits& own, int from, const KinematicState& start,
                                  const KinematicState& end) {
    std::optional<Companion> superimposed = superimposedCompanion(axis);
    if (!superimposed)
        return {.fits = true, .limits = own};
    // Once the superimposed plan has run out, the main move is alone within its own limits.
    const double timeLeft = durationOf(superimposed->profile.plan) - superimposed->timeOfSlotZero;
    const int64_t judged = static_cast<int64_t>(std::ceil(std::max(timeLeft, 0.0) / axis.axisStepTime)) + kStepsAfter;
    if (judged > kMostSteps)
        return {.fits = false, .limits = own};
    for (const double pace : kPaces) {
        const MoveLimits limits = paced(own, pace);
        if (!endsWithin(end, limits))
            break;
        BreakpointPlan plan;
        const int code = planMove(start, end, limits, jerkTolerance(axis, limits.dt), plan);
        if (code == kWarning && plan.count <= 1)
            return {.fits = true, .limits = limits};
        if (!isError(code) && sumKeepsLimits(axis, *superimposed, plan, start, from, judged))
            return {.fits = true, .limits = limits};
    }
    return {.fits = false, .limits = own};
}

bool rampFitsBesideMain(const AxisRecord& axis, const BreakpointPlan& ramp, int from, const KinematicState& start) {
    const std::optional<MainForecast> main = forecastMain(axis);
    if (!main)
        return true;
    const int64_t judged = std::min(stepsOf(ramp, axis.axisStepTime), kMostSteps);
    return sumKeepsLimits(axis, companionOf(axis, *main), ramp, start, from, judged, superimposedPast(axis, from));
}

}  // namespace qor
