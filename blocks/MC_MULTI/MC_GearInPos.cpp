// MC_GearInPos and MCK_GearInPos: bring the slave onto the synchronous line, on which it is at SlaveSyncPosition when
// the master is at MasterSyncPosition, and keep it there.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "blocks/MC_MULTI/coupling/gear.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"

namespace qor {
namespace {

enum class In { Master, Slave, Execute, Count };
enum class Value {
    RatioNumerator,
    RatioDenominator,
    MasterSyncPosition,
    SlaveSyncPosition,
    MasterStartDistance,
    Velocity,
    Acceleration,
    Deceleration,
    Jerk,
    BufferMode,
    SyncMode,
    Count
};
enum class Out {
    Master,
    Slave,
    StartSync,
    InSync,
    Done = InSync,
    CommandAborted,
    Busy,
    Active,
    Error,
    ErrorID,
    Deviation,
    Count
};

constexpr ParamDecl kParams[] = {
    {"RatioNumerator"},
    {"RatioDenominator"},
    {"MasterSyncPosition"},
    {"SlaveSyncPosition"},
    {"MasterStartDistance"},
    {"Velocity"},
    {"Acceleration"},
    {"Deceleration"},
    {"Jerk"},
    {"BufferMode"},
    {"SyncMode"},
};
constexpr InputDecl kReferences[] = {{"Master"}, {"Slave"}, {"Execute"}};
// Must be given: the ratio and the sync positions.
constexpr auto kInputs = inputsOf<countOf<In> + countOf<Value>>(kReferences, kParams, 4);

// SyncMode is validated, and selects nothing.
constexpr int kFirstSyncMode = 1;
constexpr int kDefaultSyncMode = 2;
constexpr int kLastSyncMode = 3;

constexpr double kStepsInPlanRange = 100;  // the move's position scale is the way of this many steps at full speed
constexpr double kStepsOfShortCorrection = 50;
constexpr double kStretch = 1.05;    // of a correction's duration, at a time
constexpr int kMostStretches = 200;  // about 17 000 times the estimate

// How the slave is on its way to the line.
enum class Approach {
    Move,   // to SlaveSyncPosition, planned anew in every step, while the line accelerates too hard to be chased
    Meet,   // the chase below from the start; without a jerk limit for as long as the block sees the master's samples
    Ramp,   // the record's polynomial, added to the line, takes up the rest
    Chase,  // a move against the line, planned anew in every step, where the polynomial would break a limit
};

// The sample that the chase wrote next, with the acceleration it meant there, and the line's over the step to it; and
// the positions of the slave and the line a step before that sample.
struct Chased {
    KinematicState sample;
    double lineAcceleration = 0;
    double slaveBefore = 0;
    double lineBefore = 0;
};

// The slave's position as its axis put it out in one of its steps, unwrapped.
struct PutOut {
    int64_t step = -1;  // the slave's stepCount then
    double position = 0;
};

// The line's acceleration at the law's first slot, as one step saw it.
struct LineSeen {
    int64_t step = -1;  // the slave's stepCount then
    double acceleration = 0;
};

struct Work {
    CouplingRecord coupling;
    CommandValues<Value> values;
    Approach approach = Approach::Move;
    std::optional<KinematicState> aheadOffset;  // of the slave's slot 2 from the line, where the step wrote it so
    std::optional<Chased> chased;
    PutOut lastPutOut;  // in the block's last step
    LineSeen lineSeen;  // in the chase's last step
};

Work& workOf(const Coupling& coupling) {
    return qor::workOf<Work>(coupling.block);
}

double valueOf(const Coupling& coupling, Value which) {
    return valueOf(coupling.block, workOf(coupling).values, which);
}

KinematicState synchronousSample(const Coupling& coupling, int k) {
    const KinematicState masterPoint = {valueOf(coupling, Value::MasterSyncPosition)};
    const KinematicState slavePoint = {valueOf(coupling, Value::SlaveSyncPosition)};
    return gearRatio(coupling.block, workOf(coupling).values) * (shiftedMasterSample(coupling, k) - masterPoint) +
           slavePoint;
}

using LineSamples = std::array<KinematicState, 3>;

// The step as the law sees it. Where a follower of the slave has read the slave's slot 1 already, that slot stays as
// it is: the law then takes up the slave there, sees the line one sample further on, and writes slot 2 alone.
struct Present {
    int slot = 0;  // lawStartSlot
    KinematicState slave;
    LineSamples line;            // at the slots `slot`, `slot` + 1 and `slot` + 2
    bool forecastsEnd = false;   // line[2] is not known yet
    bool forecastsNext = false;  // nor line[1], at the first slot that the law writes and cannot take back
};

// The line one step beyond the master's slots goes on with the acceleration of the last one.
KinematicState lineSample(const Coupling& coupling, int k) {
    constexpr int kLastSlot = 2;
    const KinematicState known = synchronousSample(coupling, std::min(k, kLastSlot));
    return k > kLastSlot ? advanced(known, 0, (k - kLastSlot) * coupling.stepTime) : known;
}

// The master's axis puts a velocity below its tolerance out as 0 when it shifts its slots, so the first samples of a
// master that sets out at its jerk stand still by their velocities while their accelerations already grow. The chase
// reads the line's acceleration over a step from the change of its velocities, which would then step by that
// velocity over a step: thousands of units of jerk at a millisecond. Such a velocity is taken back from the way to the
// next known sample, exact for an acceleration that changes evenly between them, or for the last known sample from
// the one before; a forecast then goes on from the sample restored. Only a velocity that the axis would have put out
// as 0 is taken, and only where the law writes both slots: where a follower has kept slot 1, that slot is put afresh
// onto the line as the master's slot 1 reads, and a chase that read the same sample otherwise would set out from a
// line that the slot does not lie on.
void restoreVelocitiesBelowTolerance(const Coupling& coupling, int slot, LineSamples& line) {
    const double ratio = std::abs(gearRatio(coupling.block, workOf(coupling).values));
    const double tolerance = ratio * velocityTolerance(*coupling.masters[kFirstMaster]);
    const double stepTime = coupling.stepTime;
    const int lastKnown = lastKnownSample(coupling) - slot;
    const auto restore = [&](KinematicState& sample, double velocity) {
        const bool restores = sample.velocity == 0 && sample.acceleration != 0 && std::abs(velocity) < tolerance;
        if (restores)
            sample.velocity = velocity;
        return restores;
    };
    for (int k = 0; k < lastKnown; ++k) {
        const KinematicState& next = line[k + 1];
        const double way = next.position - line[k].position;
        restore(line[k], way / stepTime - (2 * line[k].acceleration + next.acceleration) * stepTime / 6);
    }
    if (lastKnown == 0)
        return;
    const KinematicState& before = line[lastKnown - 1];
    KinematicState& last = line[lastKnown];
    if (!restore(last, before.velocity + (before.acceleration + last.acceleration) / 2 * stepTime))
        return;
    for (int k = lastKnown + 1; k < static_cast<int>(line.size()); ++k)
        line[k] = advanced(last, 0, (k - lastKnown) * stepTime);
}

Present presentOf(const Coupling& coupling) {
    const int slot = lawStartSlot(coupling);
    Present present = {
        .slot = slot,
        .slave = stateOf(coupling.slave.slots[slot]),
        .line = {lineSample(coupling, slot), lineSample(coupling, slot + 1), lineSample(coupling, slot + 2)},
        .forecastsEnd = lastKnownSample(coupling) < slot + 2,
        .forecastsNext = lastKnownSample(coupling) < slot + 1};
    if (slot == 0)
        restoreVelocitiesBelowTolerance(coupling, slot, present.line);
    return present;
}

// The axis judges a set-point by its values, a scope by the positions: the way over a step is the velocity there, and
// the change of that way from one step to the next the acceleration. Samples that keep the limits can still break them
// by their positions: where the master's acceleration steps within a step, the line goes further over that step than
// its velocities at the ends say, and a plan made afresh in every step against the line's samples takes that up a step
// late. So every set-point of the way to the line also keeps the axis's velocity and acceleration by its position
// after the two before it, each limit exactly; what that holds back, the next plan takes up from where the slave then
// stands. The two positions before a slot, in the frame of the slot displacements.
struct PositionsBefore {
    double last = 0;
    double beforeLast = 0;
};

double unwrappedPosition(const AxisRecord& slave, int slot) {
    return slave.basePosition - slave.wrapOffset + slave.slots[slot].displacement;
}

std::optional<PositionsBefore> positionsBefore(const Coupling& coupling, int slot) {
    const AxisRecord& slave = coupling.slave;
    if (slot == 2)
        return PositionsBefore{slave.slots[1].displacement, slave.slots[0].displacement};
    const PutOut& putOut = workOf(coupling).lastPutOut;
    if (putOut.step != slave.stepCount - 1)
        return std::nullopt;
    return PositionsBefore{slave.slots[0].displacement, putOut.position - (slave.basePosition - slave.wrapOffset)};
}

KinematicState keptByAxisSteps(const Coupling& coupling, KinematicState sample,
                               const std::optional<PositionsBefore>& before) {
    const AxisRecord& slave = coupling.slave;
    const double velocity = slave.velocityFactor * slave.params.maxVelocityAppl;
    // The axis also judges the velocity that the slot carries. A plan that ends at the limit may pass it there by its
    // rounding, or a slot put afresh onto the line by what the master's step changed: what the positions keep, the
    // value keeps too.
    sample.velocity = std::clamp(sample.velocity, -velocity, velocity);
    if (!before)
        return sample;
    const double stepTime = coupling.stepTime;
    const double acceleration =
        slave.accelerationFactor * std::min(slave.params.maxAccelerationAppl, slave.params.maxDecelerationAppl);
    const double lastWay = before->last - before->beforeLast;
    const double wayLimit = velocity * stepTime;
    const double wayChange = acceleration * square(stepTime);
    const double lowest = before->last + std::max(-wayLimit, lastWay - wayChange);
    const double highest = before->last + std::min(wayLimit, lastWay + wayChange);
    if (lowest <= highest)
        sample.position = std::clamp(sample.position, lowest, highest);
    return sample;
}

KinematicState keptByAxisSteps(const Coupling& coupling, const KinematicState& sample, int slot) {
    return keptByAxisSteps(coupling, sample, positionsBefore(coupling, slot));
}

bool keepsAxisSteps(const Coupling& coupling, const KinematicState& sample, int slot) {
    return keptByAxisSteps(coupling, sample, slot).position == sample.position;
}

// The law's next two samples after `slot` go into slots 1 and 2, or its next one alone into slot 2 where slot 1 stays.
bool writeAhead(Coupling& coupling, int slot, KinematicState next, KinematicState afterNext) {
    workOf(coupling).aheadOffset.reset();
    workOf(coupling).chased.reset();
    if (coupling.record.state == CouplingState::Synchronizing) {
        next = keptByAxisSteps(coupling, next, slot + 1);
        if (slot == 0)
            afterNext = keptByAxisSteps(coupling, afterNext,
                                        PositionsBefore{next.position, coupling.slave.slots[0].displacement});
    }
    if (slot == 0)
        return writeSetpoints(coupling, next, afterNext);
    return writeSetpoints(coupling, stateOf(coupling.slave.slots[1]), next);
}

bool writeAhead(Coupling& coupling, const Present& present, const KinematicState& next,
                const KinematicState& afterNext) {
    return writeAhead(coupling, present.slot, next, afterNext);
}

// The same, as offsets from the line's samples.
bool writeAlongLine(Coupling& coupling, const Present& present, const KinematicState& next,
                    const KinematicState& afterNext) {
    const bool written = writeAhead(coupling, present, present.line[1] + next, present.line[2] + afterNext);
    workOf(coupling).aheadOffset = present.slot == 0 ? afterNext : next;
    return written;
}

// In every step on the line, so it reads no more of the master than it writes.
void followLine(Coupling& coupling) {
    countDownToInSync(coupling.record);
    const int slot = lawStartSlot(coupling);
    const KinematicState next = synchronousSample(coupling, slot + 1);
    writeAhead(coupling, slot, next, slot == 0 ? synchronousSample(coupling, 2) : next);
}

// From the first slot that the law writes on, the slave is on the line; InSync waits until the axis puts that slot out.
void joinLine(Coupling& coupling, const Present& present) {
    coupling.record.state = present.slot == 0 ? CouplingState::SyncLag1 : CouplingState::SyncLag2;
    writeAhead(coupling, present, present.line[1], present.line[2]);
}

// The synchronisation: a move to SlaveSyncPosition, planned anew in every step, and then a correction onto the line.

MoveLimits synchronisationLimits(const Coupling& coupling) {
    const AxisRecord& slave = coupling.slave;
    const auto orDefault = [](double limit, double standard) { return limit != 0 ? limit : standard; };
    const MotionLimits given = effectiveLimits(coupling.block, workOf(coupling).values, slave);
    const double velocity = orDefault(given.velocity, slave.velocityFactor * slave.params.maxVelocityAppl);
    return {.range = std::min(kStepsInPlanRange * coupling.stepTime * velocity, positionRange(slave)),
            .vmax = velocity,
            .amax = orDefault(given.acceleration, slave.params.maxAccelerationAppl),
            .dmax = orDefault(given.deceleration, slave.params.maxDecelerationAppl),
            .jmax = jerkLimitOrNone(coupling, orDefault(given.jerk, slave.params.maxJerk)),
            .dt = coupling.stepTime};
}

// The slave's slot 1 on its way along the line, afresh at its offset from the line as the master now stands. Where the
// master's acceleration has turned away from the forecast, the offset alone passes that turn on to the slave's
// acceleration at once, with or without a jerk limit, and where the slot already used the block's limits that step
// would carry the slave beyond them, and beyond the axis's: a master that starts to accelerate at once beside a slave
// that already speeds up the same way trips the axis. So the slave goes over to the line afresh only as far as its
// acceleration keeps the smaller limit, or what the slot already asked; the chase takes up the rest of its way against
// the line in its next plan.
KinematicState afreshAlongLine(const Coupling& coupling, const KinematicState& offset) {
    const KinematicState written = stateOf(coupling.slave.slots[1]);
    const KinematicState line = synchronousSample(coupling, 1);
    const KinematicState afresh = line + offset;
    const MoveLimits limits = synchronisationLimits(coupling);
    const double bound = std::max(std::abs(written.acceleration), std::min(limits.amax, limits.dmax));
    // Nor does it pass the axis's velocity limit, which the written slot keeps.
    const AxisRecord& slave = coupling.slave;
    const double axisLimit = slave.velocityFactor * slave.params.maxVelocityAppl;
    if (std::abs(afresh.velocity) > axisLimit && std::abs(afresh.velocity) > std::abs(written.velocity))
        return written;
    if (std::abs(afresh.acceleration) <= bound)
        return afresh;
    // The written slot keeps the bound, so the share lies in [0, 1).
    const double share = (directionOf(afresh.acceleration) * bound - written.acceleration) /
                         (afresh.acceleration - written.acceleration);
    KinematicState kept = written + share * (afresh - written);
    // What the written slot keeps of the forecast runs against the line as it came to be, by as much as the master's
    // step differs from its forecast, so the share could carry the slave beyond its Velocity against the line. There
    // the slot keeps that Velocity, and its way over the step gives up half of the excess, as a velocity that changes
    // evenly over the step would.
    const double against = kept.velocity - line.velocity;
    const double allowed = std::max(limits.vmax, std::abs(offset.velocity));
    if (std::abs(against) > allowed) {
        const double excess = against - std::copysign(allowed, against);
        kept.velocity -= excess;
        kept.position -= excess * coupling.stepTime / 2;
    }
    return kept;
}

// On the line, from its first slot on, and on the way to it where the step before wrote the slot along the line. That
// slot then rests on the line as the master's slots showed it, and where a follower of the slave has kept it, it must
// also keep its way against the line as it came to be, or a forecast of the master would carry the slave beyond its
// Velocity against the line.
std::optional<KinematicState> slotOne(const Coupling& coupling) {
    const CouplingState state = coupling.record.state;
    if (state == CouplingState::WaitMasterWindow)
        return std::nullopt;
    if (state != CouplingState::Synchronizing)
        return synchronousSample(coupling, 1);
    const std::optional<KinematicState>& offset = workOf(coupling).aheadOffset;
    if (!offset)
        return std::nullopt;
    return keptByAxisSteps(coupling, afreshAlongLine(coupling, *offset), 1);
}

// An estimate that uses half of each limit to close the `gap` to the line.
double correctionTime(const KinematicState& gap, const MoveLimits& limits) {
    return std::max({limits.vmax / limits.amax + std::abs(gap.position) / (limits.vmax / 2),
                     std::abs(gap.velocity) / (limits.amax / 2),
                     limits.jmax > 0 ? std::abs(gap.acceleration) / (limits.jmax / 2) : 0});
}

bool isNearLine(const KinematicState& gap, double duration, const MoveLimits& limits) {
    return duration < kStepsOfShortCorrection * limits.dt && std::abs(gap.velocity) < limits.vmax / 2 &&
           std::abs(gap.acceleration) < limits.amax / 2;
}

// Whether the move has done what it can: the slave is about to pass its target in the line's direction, or is on it.
bool hasArrived(double way, double velocity, double lineVelocity, const MoveLimits& limits) {
    const bool goesAlong = velocity * lineVelocity > 0 || std::abs(velocity - lineVelocity) < limits.amax * limits.dt;
    return std::abs(way) < positionToleranceOf(limits) || (std::abs(way) < 2 * limits.dt * limits.vmax && goesAlong);
}

// The velocities that the slave may have against the line. It closes on the line at up to the block's Velocity
// relative to it, as the line's own correction would, so that a line nearly as fast as Velocity is still caught in
// good time; towards a line that comes its way it may also run at Velocity itself, so that it meets the line instead
// of fleeing from it at the line's speed less Velocity, where that is safe (below). The axis's limit bounds the
// slave's velocity itself. The slave's velocity less the line's lies within [-behind, ahead] at each of the line's
// samples, whose velocities span [slowest, fastest]; where one of them is negative the line itself is out of the
// axis's reach.
struct VelocityBand {
    double behind = 0;
    double ahead = 0;

    double narrower() const { return std::min(behind, ahead); }
    // On the side on which a slave closes a gap of `position` to the line.
    double closing(double position) const { return position > 0 ? behind : ahead; }
};

// Whether the slave may run at Velocity towards a line that comes its way. It then holds its velocity against the
// line, so a turn of the line's acceleration reaches its own velocity at once: under a jerk limit it could take that
// back only at its jerk, and where the line's sample at the slot that the law commits is a forecast, the master's real
// step arrives a step late.
//
// Under a jerk limit the slave may still wait for such a line, closing on it at the line's own speed where that is
// more than Velocity: it then stands, so a turn of the line's acceleration moves it only by what the chase cannot yet
// take back, and it does not flee from the line for as long as the line's speed less Velocity takes to make up.
enum class Oncoming { Fled, Awaited, Met };

Oncoming oncomingOf(const Present& present, const MoveLimits& limits) {
    if (present.forecastsNext)
        return Oncoming::Fled;
    return limits.jmax > 0 ? Oncoming::Awaited : Oncoming::Met;
}

VelocityBand velocityBand(const Coupling& coupling, const MoveLimits& limits, double slowest, double fastest,
                          Oncoming oncoming = Oncoming::Fled) {
    const AxisRecord& slave = coupling.slave;
    const double axisLimit = slave.velocityFactor * slave.params.maxVelocityAppl;
    const auto closing = [&](double oncomingSpeed) {
        switch (oncoming) {
        case Oncoming::Fled: return limits.vmax;
        case Oncoming::Awaited: return std::max(limits.vmax, oncomingSpeed);
        case Oncoming::Met: return limits.vmax + std::max(oncomingSpeed, 0.0);
        }
        return limits.vmax;
    };
    return {std::min(closing(slowest), axisLimit + slowest), std::min(closing(-fastest), axisLimit - fastest)};
}

VelocityBand velocityBand(const Coupling& coupling, const MoveLimits& limits, const LineSamples& line,
                          Oncoming oncoming = Oncoming::Fled) {
    const auto [slowest, fastest] = std::minmax({line[0].velocity, line[1].velocity, line[2].velocity});
    return velocityBand(coupling, limits, slowest, fastest, oncoming);
}

// The acceleration that is left to the correction on top of the line's. While the line itself takes nearly all of
// the block's limit, the correction keeps a small share of it, as far as the axis allows.
constexpr double kLeastAccelerationShare = 0.1;

// `added` is what the line's own acceleration adds to the slave's in the direction in question.
double accelerationRoom(const Coupling& coupling, const MoveLimits& limits, double added) {
    const AxisRecord& slave = coupling.slave;
    const double bound = std::min(limits.amax, limits.dmax);
    const double axisLimit =
        slave.accelerationFactor * std::min(slave.params.maxAccelerationAppl, slave.params.maxDecelerationAppl);
    return std::min(std::max(bound - added, kLeastAccelerationShare * bound), axisLimit - added);
}

// The acceleration that a ramp may add. A quintic starts with the slave's own offset in acceleration, however long it
// takes; that much it may keep.
double rampRoom(const Coupling& coupling, const KinematicState& offset, RampOrder order, const MoveLimits& limits,
                double lineAcceleration) {
    const double inherent = order == RampOrder::Quintic ? (1 + kRelativeTolerance) * std::abs(offset.acceleration) : 0;
    return std::max(accelerationRoom(coupling, limits, std::abs(lineAcceleration)), inherent);
}

bool fitsRoom(const HermiteRamp& ramp, RampOrder order, double room, const MoveLimits& limits) {
    const RampPeaks peaks = peaksOf(ramp);
    return peaks.acceleration <= room && (order == RampOrder::Cubic || peaks.jerk <= limits.jmax);
}

// The estimate can ask more than the limits allow, most of all of a slave that reaches its sync point far from the
// line's velocity. The correction is stretched until its own acceleration leaves room for the line's, and its jerk
// keeps the jerk limit. Stretching cannot help the velocity: a cubic that starts with a velocity offset dv passes
// -dv/3 on its way however long it lasts. So the ramp is taken only where the slave keeps its limits on the line plus
// the ramp, for as long as the ramp lasts, while the line's velocity may change by its acceleration.
std::optional<HermiteRamp> correctionWithin(const Coupling& coupling, const KinematicState& offset, double duration,
                                            RampOrder order, const MoveLimits& limits, const KinematicState& line) {
    const double room = rampRoom(coupling, offset, order, limits, line.acceleration);
    HermiteRamp ramp = hermiteRamp(offset, duration, order);
    for (int stretch = 0; stretch < kMostStretches && !fitsRoom(ramp, order, room, limits); ++stretch)
        ramp = hermiteRamp(offset, kStretch * ramp.duration, order);
    const double change = std::abs(line.acceleration) * ramp.duration;
    const VelocityBand band = velocityBand(coupling, limits, line.velocity - change, line.velocity + change);
    if (!fitsRoom(ramp, order, room, limits) || velocityBound(ramp) > band.narrower())
        return std::nullopt;
    return ramp;
}

// The largest and the smallest velocity of a plan that starts with `velocity`. Between breakpoints the acceleration
// is linear, so the velocity turns only where it crosses 0.
std::pair<double, double> velocitySpan(const BreakpointPlan& plan, double velocity) {
    double lowest = velocity;
    double highest = velocity;
    const auto include = [&](double v) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    };
    for (int index = 0; index + 1 < plan.count; ++index) {
        const double first = plan[index].acceleration;
        const double last = plan[index + 1].acceleration;
        const double duration = plan[index + 1].duration;
        if (first * last < 0)
            include(velocity + first / 2 * duration * first / (first - last));
        velocity += (first + last) / 2 * duration;
        include(velocity);
    }
    return {lowest, highest};
}

// The relative move's limits. A slave that closes on the line in the direction `toward`, and already moves that way
// against it, speeds up against the line's acceleration and brakes with it, so speeding up leaves it the bound less
// what the line adds in that direction, and braking the bound plus that; this lets it hold its Velocity while the line
// speeds up towards it. In any other case both keep what the line leaves in either direction. The move adds to the
// line over its next two steps, so what counts is how the line's velocity changes over them: not the acceleration of
// a sample, which at the step in which a master begins or ends to speed up tells only one side of it, so that a slave
// at its velocity limit would not brake against the line at once.
MoveLimits chaseLimits(const Coupling& coupling, MoveLimits limits, const KinematicState& gap,
                       const LineSamples& line) {
    const double toward = gap.position > 0 ? -1 : 1;
    const double stepTime = coupling.stepTime;
    const auto [least, most] = std::minmax({toward * (line[1].velocity - line[0].velocity) / stepTime,
                                            toward * (line[2].velocity - line[1].velocity) / stepTime});
    const bool sameWay = toward * gap.velocity >= 0;
    const double steepest = std::max(std::abs(least), std::abs(most));
    const double speedingUp = accelerationRoom(coupling, limits, sameWay ? most : steepest);
    const double braking = accelerationRoom(coupling, limits, sameWay ? -least : steepest);
    limits.amax = speedingUp;
    limits.dmax = braking;
    return limits;
}

// What rounding leaves of a position on the line: a few units in the last place of the positions that make it, the
// slave's, the line's and the sync point's, which together bound the master's through the ratio. The axis's range plays
// no part, so that a slave far out on a wide axis is not taken for on the line while it is still a visible way off.
constexpr double kRoundingUnits = 4;

double lineRounding(const Coupling& coupling, const Present& present) {
    const double ratio = std::abs(gearRatio(coupling.block, workOf(coupling).values));
    const double magnitude = std::abs(present.slave.position) + std::abs(present.line[0].position) +
                             ratio * std::abs(valueOf(coupling, Value::MasterSyncPosition)) +
                             std::abs(valueOf(coupling, Value::SlaveSyncPosition));
    return kRoundingUnits * std::numeric_limits<double>::epsilon() * magnitude;
}

bool isOnLine(const Coupling& coupling, const Present& present) {
    const KinematicState gap = present.slave - present.line[0];
    const AxisRecord& slave = coupling.slave;
    return std::abs(gap.position) <= lineRounding(coupling, present) &&
           std::abs(gap.velocity) < velocityTolerance(slave) &&
           std::abs(gap.acceleration) < accelerationTolerance(slave);
}

// Plans the slave's offset from the line down to rest: first with the velocity of the side on which the slave
// closes the gap, and, where the plan would pass the line and come back too fast, with the narrower side. A slave
// outside the band may stay as far out as it is, and under a jerk limit as far as its velocity goes on while its
// acceleration turns, which no plan can help.
int planChase(const KinematicState& gap, const VelocityBand& band, const VelocityBand& planned, MoveLimits limits,
              BreakpointPlan& plan) {
    const KinematicState start = {0, gap.velocity, gap.acceleration};
    const KinematicState end = {-gap.position, 0, 0};
    const double turning = limits.jmax > 0 ? gap.acceleration * std::abs(gap.acceleration) / (2 * limits.jmax) : 0;
    const auto [lowestStart, highestStart] = std::minmax({gap.velocity, gap.velocity + turning});
    for (const double vmax : {planned.closing(gap.position), planned.narrower()}) {
        limits.vmax = vmax;
        if (vmax <= kRelativeTolerance * limits.range / limits.dt)
            continue;
        const int code = planMove(start, end, limits, 0, plan);
        if (isError(code))
            return code;
        const auto [lowest, highest] = velocitySpan(plan, gap.velocity);
        const double slack = kRelativeTolerance * std::max(vmax, std::abs(gap.velocity));
        const bool withinBand = (lowest >= -band.behind - slack || lowest >= lowestStart - slack) &&
                                (highest <= band.ahead + slack || highest <= highestStart + slack);
        if (withinBand)
            return code;
    }
    return kErrNotReachable;
}

// The band narrows where the line speeds up towards the axis's limit, and a plan is made for a band that stands
// still. So the plan keeps to the band about the line as it will be when the slave can follow it: two steps later, and
// under a jerk limit the time to turn the slave's acceleration against the line's. Half the band is always left.
VelocityBand plannedBand(const Coupling& coupling, const MoveLimits& limits, const VelocityBand& band,
                         const KinematicState& gap, const LineSamples& line, Oncoming oncoming) {
    const auto [least, most] = std::minmax({line[0].acceleration, line[1].acceleration, line[2].acceleration});
    const auto [slowest, fastest] = std::minmax({line[0].velocity, line[1].velocity, line[2].velocity});
    const double steepest = std::max(std::abs(least), std::abs(most));
    const double horizon =
        2 * limits.dt + (limits.jmax > 0 ? (std::abs(gap.acceleration) + steepest) / limits.jmax : 0);
    const VelocityBand later = velocityBand(coupling, limits, slowest + std::min(least, 0.0) * horizon,
                                            fastest + std::max(most, 0.0) * horizon, oncoming);
    return {std::max(later.behind, band.behind / 2), std::max(later.ahead, band.ahead / 2)};
}

// The slave's own acceleration as the chase meant it when it wrote the slave's present sample. The sample holds the
// line's acceleration there plus the move's. A line that turns at its jerk has there the mean of its accelerations
// over the step before and the step after, so the sample holds. Where the master's acceleration steps within one of
// them, the line's acceleration there is one that its velocities did not have, and the chase would take the difference
// up as the slave's own acceleration against the line: the slave's acceleration would step beyond its Jerk, and its
// velocity beyond the axis's limit, just where a master's turn ends. So where the slave's Jerk does not take the
// difference up within a step, the chase goes on from the acceleration it meant. A sample that another block has
// rewritten holds as it is.
double meantAcceleration(const Coupling& coupling, const Present& present, double lineAfter, double jerk) {
    const std::optional<Chased>& chased = workOf(coupling).chased;
    const KinematicState& slave = present.slave;
    if (!chased || jerk <= 0 || chased->sample.position != slave.position || chased->sample.velocity != slave.velocity)
        return slave.acceleration;
    const double lineStep = present.line[0].acceleration - (chased->lineAcceleration + lineAfter) / 2;
    return std::abs(lineStep) > jerk * coupling.stepTime ? chased->sample.acceleration : slave.acceleration;
}

// The acceleration is ramped down for as many whole steps as it lasts, and the velocity reached is kept.
KinematicState heldOneStep(const KinematicState& state, double jerk, double stepTime) {
    if (jerk > 0 && std::abs(state.acceleration) > jerk * stepTime)
        return advanced(state, -directionOf(state.acceleration) * jerk, stepTime);
    return coasted(state, stepTime);
}

// The axis's velocity limit bounds the slave itself. The chase keeps the slave's velocity against the line within what
// that limit leaves beside the line, but a slave that runs at the limit beside a line that begins to speed up towards
// it would, under a jerk limit, follow the line's turn for as long as its jerk takes to turn its own acceleration, and
// pass the limit. Where the chase would take the slave's velocity beyond the limit, the slave holds its own velocity
// instead, its acceleration ramped down at its jerk, and the chase goes on from there in the next step.
// Within the step its acceleration reaches 0 at the jerk and stays there, or it ramps on for the whole step.
KinematicState velocityHeld(const KinematicState& state, double jerk, double stepTime) {
    if (jerk <= 0)
        return coasted(state, stepTime);
    const double turning = std::abs(state.acceleration) / jerk;
    const double reversal = -directionOf(state.acceleration) * jerk;
    if (turning >= stepTime)
        return advanced(state, reversal, stepTime);
    KinematicState turned = advanced(state, reversal, turning);
    turned.acceleration = 0;
    return coasted(turned, stepTime - turning);
}

// Under a jerk limit the slave's velocity runs on while its acceleration turns: a sample counts as beyond the limit
// where its velocity, or the velocity that it reaches once its acceleration is ramped down at `jerk`, lies beyond it.
bool passesAxisLimit(const Coupling& coupling, const KinematicState& from, const KinematicState& to, double jerk) {
    const AxisRecord& slave = coupling.slave;
    const double axisLimit = slave.velocityFactor * slave.params.maxVelocityAppl;
    const auto reached = [&](const KinematicState& state) {
        const double turning = jerk > 0 ? state.acceleration * std::abs(state.acceleration) / (2 * jerk) : 0;
        return std::max(std::abs(state.velocity), std::abs(state.velocity + turning));
    };
    return reached(to) > axisLimit && reached(to) > reached(from);
}

// Behind a forecast of the master the line's samples keep the acceleration of the last known one while the master's
// turn goes on, and in every step the slave's first slot is put afresh onto the line as the master then stands, which
// passes that turn on to the slave's acceleration. A slave that takes its acceleration back at its Jerk on its way up
// to the axis's velocity limit, while the line's acceleration grows the same way, so takes it back only at its Jerk
// less the line's turn: it would come onto the limit with an acceleration still, which the axis's own steps would then
// cut at once. So the velocity that it reaches is judged by the jerk that the line's turn from the last step to this
// one leaves it, never less than the small share that the correction always keeps.
double jerkLeftByUnseenTurn(Coupling& coupling, const Present& present, double jerk) {
    LineSeen& seen = workOf(coupling).lineSeen;
    const int64_t step = coupling.slave.stepCount;
    const double acceleration = present.line[0].acceleration;
    const double turn = seen.step == step - 1 ? (acceleration - seen.acceleration) / coupling.stepTime : 0;
    seen = {step, acceleration};
    if (jerk <= 0 || !present.forecastsNext)
        return jerk;
    const double growing = std::max(directionOf(present.slave.acceleration) * turn, 0.0);
    return std::max(jerk - growing, kLeastAccelerationShare * jerk);
}

// The step before, as the chase wrote it: the slave's and the line's positions a step before the slave's present
// sample. None where another approach, or another block, wrote that sample.
struct StepBefore {
    double slave = 0;
    double line = 0;
};

std::optional<StepBefore> stepBefore(const Coupling& coupling, const Present& present) {
    const std::optional<Chased>& chased = workOf(coupling).chased;
    if (!chased || chased->sample.position != present.slave.position ||
        chased->sample.velocity != present.slave.velocity)
        return std::nullopt;
    return StepBefore{chased->slaveBefore, chased->lineBefore};
}

// Without a jerk limit the slave's acceleration may step, and the chase keeps it within its room at every sample. But
// the axis moves by positions, and its acceleration over a step is the change of the way from one step to the next.
// The slave's way is the line's way plus the chase's. A master whose acceleration steps within a step, as one does that
// stops speeding up at once, goes further over that step than the mean of its velocities at the ends says, while the
// chase's room already follows the velocities; the two changes then meet on one step, and the slave's differenced
// acceleration passes its limit by as much. So the chase checks the acceleration over the step that it writes against
// the room that the line's differenced acceleration leaves, and takes its own acceleration back for that step where
// it must.
constexpr int kAccelerationCuts = 24;  // halvings of the share of its room that the chase uses in the step

double differencedRoom(const Coupling& coupling, const MoveLimits& limits, double lineAcceleration) {
    const AxisRecord& slave = coupling.slave;
    const double bound = std::min(limits.amax, limits.dmax);
    const double axisLimit =
        slave.accelerationFactor * std::min(slave.params.maxAccelerationAppl, slave.params.maxDecelerationAppl);
    return std::min(std::max(bound, std::abs(lineAcceleration) + kLeastAccelerationShare * bound), axisLimit);
}

// The chase plans against the line's acceleration over the step, from its velocities, and the slot holds the line's
// acceleration at the sample plus the move's. The two differ where the master's acceleration steps between two of its
// samples, as one does that begins to accelerate within a step: a slave that closes at the axis's limit would then be
// given the line's step on top of it, and trip the axis. There the slot carries the acceleration that the chase meant.
KinematicState withinAxisAcceleration(const Coupling& coupling, KinematicState offset, const KinematicState& line,
                                      double lineOverStep) {
    const AxisRecord& slave = coupling.slave;
    const double axisLimit =
        slave.accelerationFactor * std::min(slave.params.maxAccelerationAppl, slave.params.maxDecelerationAppl);
    if (std::abs(line.acceleration + offset.acceleration) > axisLimit)
        offset.acceleration += lineOverStep - line.acceleration;
    return offset;
}

// The planner takes a gap within its position tolerance, which grows with the plan's range, for closed. Joining the
// line from there moves the slave by that gap within one step, which under a jerk limit can ask several times the
// slave's jerk by its positions: a hundredth of a unit in 30 µs at a millisecond is some 90 000 units of jerk. So under
// a jerk limit the slave joins only where the gap, its velocity and its acceleration together ask at most half the jerk
// over the step, and otherwise closes the gap by a quintic added to the line, planned afresh in every step and
// stretched until its jerk keeps half the limit, which leaves the rest to the line's own turn.
constexpr double kJoinJerkShare = 0.5;

bool joinsWithinJerk(const KinematicState& gap, double jerk, double stepTime) {
    const double asked = 3 * std::abs(gap.position) / (stepTime * stepTime * stepTime) +
                         2 * std::abs(gap.velocity) / (stepTime * stepTime) + std::abs(gap.acceleration) / stepTime;
    return asked <= kJoinJerkShare * jerk;
}

void closeWithinJerk(Coupling& coupling, const Present& present, const KinematicState& gap, double jerk) {
    const double stepTime = coupling.stepTime;
    HermiteRamp ramp = hermiteRamp(gap, 2 * stepTime, RampOrder::Quintic);
    for (int stretch = 0; stretch < kMostStretches && peaksOf(ramp).jerk > kJoinJerkShare * jerk; ++stretch)
        ramp = hermiteRamp(gap, kStretch * ramp.duration, RampOrder::Quintic);
    writeAlongLine(coupling, present, rampOffset(ramp, stepTime), rampOffset(ramp, 2 * stepTime));
}

// A move of the slave's offset from the line to rest, planned afresh in every step from where the slave stands: the
// slave's velocity is the line's plus that of the move, so the move keeps to what the band leaves.
//
// Under a jerk limit the slave takes back an acceleration a against the line only at its Jerk J, and it sees the line
// two steps ahead and no further. So where the line's acceleration turns against the slave by d while the slave comes
// up to Velocity against it, the slave passes Velocity by up to (a d + d²/2) / J, whatever it does then. A margin below
// Velocity that spared every such turn would have to cover any turn that the slave could still follow, up to its
// acceleration limit A, which comes to 3 A²/2J at full acceleration: 38 of a Velocity of 41 at A 383 and J 5810. Every
// slave would then close far slower than asked to spare the few lines that turn, so the chase closes at Velocity and
// passes it only by what such a turn forces on it.
void chase(Coupling& coupling, const Present& present, const MoveLimits& limits) {
    const LineSamples& line = present.line;
    const KinematicState gap = present.slave - line[0];
    const double reachingJerk = jerkLeftByUnseenTurn(coupling, present, limits.jmax);
    const Oncoming oncoming = oncomingOf(present, limits);
    const VelocityBand band = velocityBand(coupling, limits, line, oncoming);
    MoveLimits relative = chaseLimits(coupling, limits, gap, line);
    if (isOnLine(coupling, present))
        return joinLine(coupling, present);
    // The move begins with the acceleration that the slave keeps against the line over the next step, so that one
    // which runs on while the master's acceleration changes needs no jerk.
    const double lineAcceleration = (line[1].velocity - line[0].velocity) / coupling.stepTime;
    KinematicState leaving = gap;
    leaving.acceleration = meantAcceleration(coupling, present, lineAcceleration, limits.jmax) - lineAcceleration;
    if (band.narrower() < 0)
        return failCoupling(coupling, kErrNotReachable);
    const double stepTime = coupling.stepTime;
    // A master whose command changes within a step can ask more of the line over that step than the slave's axis
    // allows, and then leaves the move against the line no room. That lasts a step: the slave holds its own velocity
    // meanwhile, within its limits, and the next plan goes on from there.
    if (relative.amax <= 0 || relative.dmax <= 0) {
        const KinematicState held = velocityHeld(present.slave, limits.jmax, stepTime);
        writeAhead(coupling, present, held, velocityHeld(held, limits.jmax, stepTime));
        return;
    }
    struct Planned {
        int code = 0;
        KinematicState next, afterNext;
        bool isShort = false;
    };
    // `share` of the room that the relative move may use
    const auto planned = [&](double share) {
        MoveLimits room = relative;
        room.amax *= share;
        room.dmax *= share;
        MoveProfile profile;
        Planned plan;
        plan.code =
            planChase(leaving, band, plannedBand(coupling, room, band, leaving, line, oncoming), room, profile.plan);
        if (isError(plan.code))
            return plan;
        plan.isShort = durationOf(profile.plan) <= stepTime;
        startProfile(profile, gap.position, gap.velocity);
        plan.next = evaluateProfile(profile, stepTime);
        plan.afterNext = evaluateProfile(profile, 2 * stepTime);
        return plan;
    };
    Planned plan = planned(1);
    // Under a jerk limit the slave's jerk is the line's plus the move's. Where the line turns, the move is planned
    // again within what the line's own turn leaves of the jerk, and never less than the small share that the
    // correction always keeps: within a step the move may turn its acceleration at its full jerk between two samples
    // that show less, and a forecast of the master holds its acceleration while the master's turn goes on into that
    // step, so the two add up where no sample shows it. Where a follower has kept slot 1 and the law writes slot 2
    // alone, it does so only where the two together would pass the limit at the samples. A line that turns faster
    // than the slave's jerk allows takes the slave beyond it on the line anyway; beside it, and for a slave that still
    // closes fast, the move keeps the whole limit, to close in good time.
    if (!isError(plan.code) && limits.jmax > 0) {
        const double nextAcceleration = line[1].acceleration + plan.next.acceleration;
        const double afterNextAcceleration = line[2].acceleration + plan.afterNext.acceleration;
        const double jerk = std::max(std::abs(nextAcceleration - present.slave.acceleration),
                                     std::abs(afterNextAcceleration - nextAcceleration)) /
                            stepTime;
        const double lineJerk = std::max(std::abs(line[1].acceleration - line[0].acceleration),
                                         std::abs(line[2].acceleration - line[1].acceleration)) /
                                stepTime;
        const bool shares = present.slot == 0 ? lineJerk > 0 : jerk > (1 + kRelativeTolerance) * limits.jmax;
        if (shares && lineJerk <= limits.jmax && std::abs(gap.velocity) <= limits.vmax / 2) {
            relative.jmax = std::max(limits.jmax - lineJerk, kLeastAccelerationShare * limits.jmax);
            plan = planned(1);
        }
    }
    if (isError(plan.code))
        return failCoupling(coupling, plan.code);
    // The line is joined where the axis's own steps allow it, or the slave comes onto it from where they leave it.
    if (plan.isShort && keepsAxisSteps(coupling, line[1], present.slot + 1)) {
        if (limits.jmax > 0 && !joinsWithinJerk(gap, limits.jmax, stepTime))
            return closeWithinJerk(coupling, present, gap, limits.jmax);
        return joinLine(coupling, present);
    }
    const std::optional<StepBefore> before = limits.jmax > 0 ? std::nullopt : stepBefore(coupling, present);
    if (before) {
        const double squaredStep = stepTime * stepTime;
        const double lineDifferenced = (line[1].position - 2 * line[0].position + before->line) / squaredStep;
        const double room = (1 + kRelativeTolerance) * differencedRoom(coupling, limits, lineDifferenced);
        const auto differenced = [&](const Planned& p) {
            return (line[1].position + p.next.position - 2 * present.slave.position + before->slave) / squaredStep;
        };
        const auto fits = [&](const Planned& p) {
            return !isError(p.code) && !p.isShort && std::abs(differenced(p)) <= room;
        };
        // The largest share that keeps the step within its room, by halving the interval in which it lies.
        if (!fits(plan)) {
            double kept = 0;
            double lost = 1;
            std::optional<Planned> keptPlan;
            for (int cut = 0; cut < kAccelerationCuts; ++cut) {
                const double share = (kept + lost) / 2;
                const Planned cutPlan = planned(share);
                if (fits(cutPlan)) {
                    kept = share;
                    keptPlan = cutPlan;
                } else {
                    lost = share;
                }
            }
            if (keptPlan)
                plan = *keptPlan;
        }
    }
    // Under a jerk limit no smaller share can take back an acceleration that the slave already has, so there the way
    // over the step itself is held within the room that the line's differenced acceleration leaves, exactly; what that
    // holds back, the next plan takes up. A slave that holds its velocity at the axis's limit is held so too: it would
    // otherwise make up at once, in one step's way, what the steps before held back.
    const std::optional<StepBefore> steps = limits.jmax > 0 ? stepBefore(coupling, present) : std::nullopt;
    const auto withinRoom = [&](double position) {
        if (!steps)
            return position;
        const double squaredStep = stepTime * stepTime;
        const double lineDifferenced = (line[1].position - 2 * line[0].position + steps->line) / squaredStep;
        const double change = differencedRoom(coupling, limits, lineDifferenced) * squaredStep;
        const double lastWay = present.slave.position - steps->slave;
        return present.slave.position +
               std::clamp(position - present.slave.position, lastWay - change, lastWay + change);
    };
    plan.next.position = withinRoom(line[1].position + plan.next.position) - line[1].position;
    coupling.record.errorId = plan.code;
    const KinematicState next = line[1] + plan.next;
    if (passesAxisLimit(coupling, present.slave, next, reachingJerk) ||
        passesAxisLimit(coupling, next, line[2] + plan.afterNext, reachingJerk)) {
        KinematicState held = velocityHeld(present.slave, limits.jmax, stepTime);
        held.position = withinRoom(held.position);
        writeAhead(coupling, present, held, velocityHeld(held, limits.jmax, stepTime));
        const KinematicState written = stateOf(coupling.slave.slots[present.slot + 1]);
        workOf(coupling).chased = Chased{written, lineAcceleration, present.slave.position, line[0].position};
        return;
    }
    const double lineAccelerationAfter = (line[2].velocity - line[1].velocity) / stepTime;
    writeAlongLine(coupling, present, withinAxisAcceleration(coupling, plan.next, line[1], lineAcceleration),
                   withinAxisAcceleration(coupling, plan.afterNext, line[2], lineAccelerationAfter));
    const KinematicState meant = {coupling.slave.slots[present.slot + 1].displacement,
                                  line[1].velocity + plan.next.velocity, lineAcceleration + plan.next.acceleration};
    workOf(coupling).chased = Chased{meant, lineAcceleration, present.slave.position, line[0].position};
}

// A ramp cannot know how the master will accelerate later. Where the line's acceleration and the ramp's together come
// to more than the block allows, and more than the line needs alone, the chase takes over from where the slave is.
bool overloads(const KinematicState& sample, const KinematicState& line, const MoveLimits& limits) {
    const double bound = std::max(std::min(limits.amax, limits.dmax), std::abs(line.acceleration));
    return std::abs(sample.acceleration) > (1 + kRelativeTolerance) * bound;
}

void correct(Coupling& coupling, const Present& present, const MoveLimits& limits) {
    const HermiteRamp& ramp = coupling.record.ramp;
    if (rampTimeOf(coupling, present.slot + 2) >= ramp.duration)
        return joinLine(coupling, present);
    const LineSamples& line = present.line;
    const KinematicState next = rampOffset(ramp, rampTimeOf(coupling, present.slot + 1));
    const KinematicState afterNext = rampOffset(ramp, rampTimeOf(coupling, present.slot + 2));
    const KinematicState nextSample = line[1] + next;
    if (!keepsAxisSteps(coupling, nextSample, present.slot + 1) || overloads(nextSample, line[1], limits) ||
        overloads(line[2] + afterNext, line[2], limits)) {
        workOf(coupling).approach = Approach::Chase;
        return chase(coupling, present, limits);
    }
    writeAlongLine(coupling, present, next, afterNext);
}

void beginCorrection(Coupling& coupling, const Present& present, double duration, RampOrder order,
                     const MoveLimits& limits) {
    const KinematicState& line = present.line[0];
    const KinematicState offset = present.slave - line;
    const std::optional<HermiteRamp> ramp = correctionWithin(coupling, offset, duration, order, limits, line);
    if (!ramp) {
        workOf(coupling).approach = Approach::Chase;
        return chase(coupling, present, limits);
    }
    coupling.record.ramp = *ramp;
    coupling.slave.stepsInCommand = -present.slot;
    workOf(coupling).approach = Approach::Ramp;
    correct(coupling, present, limits);
}

// The move heads for the point at which the line will be when the slave gets there, as far as the line's present
// velocity tells: the sync point itself lies on the line only where the master passes its own sync point, and a master
// that has passed it, or moves away from it, would draw the slave the other way, off the line, for as long as the move
// lasts. The point is where the plan's duration and the line's way over it agree, found by secants on their
// difference. A line that runs away at the move's own Velocity or faster has no such point; the slave then closes on
// it by the move against the line.
constexpr int kInterceptRounds = 12;

struct Intercept {
    int code = 0;
    bool meets = false;
    MoveProfile profile;
};

// The line `time` later, as the acceleration `carried` takes it on, up to the axis's velocity limit, beyond which it is
// out of the slave's reach anyway.
KinematicState lineAhead(const KinematicState& line, double carried, double time, double axisLimit) {
    const double acceleration = carried;
    const double reaching =
        acceleration != 0 ? std::max((std::copysign(axisLimit, acceleration) - line.velocity) / acceleration, 0.0) : 0;
    const double ramp = std::min(time, reaching);
    const double velocity = line.velocity + acceleration * ramp;
    const double position = line.position + (line.velocity + velocity) / 2 * ramp + velocity * (time - ramp);
    return {position, velocity, 0};
}

// `line` is the line at the end of the step after next, `lead` the time from the slave's present sample to it.
Intercept interceptLine(const KinematicState& slave, const KinematicState& line, double carried, double lead,
                        const MoveLimits& limits, double axisLimit) {
    // What comes after the move takes up the line's acceleration; an end beyond the move's own limits would leave
    // the jerk planner without a plan.
    const double reachable = std::min(limits.amax, limits.dmax);
    const double acceleration = std::clamp(line.acceleration, -reachable, reachable);
    Intercept intercept;
    // How much longer the plan towards the line as it will be after `duration` takes than that duration.
    const auto lateness = [&](double duration) {
        const KinematicState ahead = lineAhead(line, carried, std::max(duration - lead, 0.0), axisLimit);
        const KinematicState end = {ahead.position - slave.position,
                                    std::clamp(ahead.velocity, -limits.vmax, limits.vmax), acceleration};
        intercept.code = planMove({0, slave.velocity, slave.acceleration}, end, limits, 0, intercept.profile.plan);
        return durationOf(intercept.profile.plan) - duration;
    };
    double earlier = lead;
    double earlierLate = lateness(earlier);
    double later = earlier + std::max(earlierLate, limits.dt);
    for (int round = 0; round < kInterceptRounds && !isError(intercept.code); ++round) {
        const double late = lateness(later);
        if (isError(intercept.code))
            break;
        if (std::abs(late) <= limits.dt / 2) {
            intercept.meets = true;
            break;
        }
        const double slope = (late - earlierLate) / (later - earlier);
        const double next = slope < 0 ? later - late / slope : later + std::abs(late);
        earlier = later;
        earlierLate = late;
        later = std::max(next, lead);
    }
    return intercept;
}

// A warning of the planner stays on ErrorID.
void moveAlong(Coupling& coupling, const Present& present, MoveProfile& profile, int code) {
    coupling.record.errorId = code;
    if (isError(code))
        return failCoupling(coupling, code);
    const KinematicState& now = present.slave;
    startProfile(profile, now.position, now.velocity);
    const KinematicState next = evaluateProfile(profile, coupling.stepTime);
    writeAhead(coupling, present, next, evaluateProfile(profile, 2 * coupling.stepTime));
}

// `end` counts from the slave's present position.
void moveTo(Coupling& coupling, const Present& present, const KinematicState& end, const MoveLimits& limits) {
    const KinematicState& now = present.slave;
    MoveProfile profile;
    const int code = planMove({0, now.velocity, now.acceleration}, end, limits, 0, profile.plan);
    moveAlong(coupling, present, profile, code);
}

// The line's last sample as the end of a plan. An acceleration that is only forecast must not make the planning fail.
KinematicState planEnd(const Present& present, const MoveLimits& limits) {
    KinematicState end = present.line[2];
    if (present.forecastsEnd && std::abs(end.acceleration) > std::min(limits.amax, limits.dmax))
        end.acceleration = 0;
    return end;
}

// The chase meets the line wherever it is, soon, where the move to the sync point would meet it only where the line
// gets there when the slave does: a master that comes slowly, has passed its sync point or moves away from it would
// leave the slave waiting there, or let the line pass it and chase it at what the axis's limit leaves. But the chase
// plans against the line as its samples show it, and a master that stops speeding up turns the line under the plan by
// as much as its acceleration. Without a jerk limit the slave takes such a turn up at once, as long as the line leaves
// it room beside its own acceleration; under one it can take it back only at its jerk. So the slave moves to its sync
// point while the line's acceleration takes more than half of its room, or under a jerk limit more than the small
// share that the chase always keeps, and chases from the first step in which the line runs steadily enough.
//
// Where the law's first slot rests on a forecast of the master, a follower keeps that slot and the block puts it afresh
// onto the line as the master then stands, only as far as the slave's acceleration allows; a slave planned against the
// line would then run beyond Velocity by what the master's step leaves over. So behind a forecast the slave moves to
// its sync point, within Velocity whatever the master does. A slave that the chase has taken beyond Velocity beside the
// line stays in the chase, which brakes with the line, where the move could brake only at its own limit. Under a jerk
// limit a chase once begun goes on, behind a forecast too: a move that took over from it when the line speeds up, or
// when a line that ran away slows down below Velocity, would set out with the slave's acceleration against the line
// and carry it past Velocity. Without one the block decides afresh in every step, as a chase behind a line that speeds
// up hard would ask more acceleration of the slave than the block allows.
constexpr double kSteadyShare = 0.5;

bool isSteadyEnoughToChase(const Coupling& coupling, const Present& present, const MoveLimits& limits) {
    const AxisRecord& slave = coupling.slave;
    const double axisLimit =
        slave.accelerationFactor * std::min(slave.params.maxAccelerationAppl, slave.params.maxDecelerationAppl);
    const double room = std::min({limits.amax, limits.dmax, axisLimit});
    const double share = limits.jmax > 0 ? kLeastAccelerationShare : kSteadyShare;
    return std::ranges::all_of(
        present.line, [&](const KinematicState& sample) { return std::abs(sample.acceleration) <= share * room; });
}

// Without a jerk limit the slave may also chase a line whose acceleration takes it towards the slave. The chase then
// brakes against the line by only what the line's acceleration leaves of the block's, and so closes on the line no
// faster than it can take back while the line keeps speeding up; where the line stops speeding up, the room to brake
// only grows. A move in the slave's own frame instead runs into such a line at the sum of both speeds, and the line's
// acceleration leaves it too little room to brake against it: the slave passes the line and must then catch it up from
// behind at what the axis's velocity limit leaves beside the line's speed.
bool comesTowards(const Present& present, const MoveLimits& limits) {
    const double toLine = present.line[0].position - present.slave.position;
    return limits.jmax <= 0 && toLine != 0 && std::ranges::all_of(present.line, [&](const KinematicState& sample) {
               return toLine * sample.acceleration <= 0;
           });
}

// How the synchronisation begins: as the block decides in every step, or with the correction at once, for a slave that
// stands within a step of the line.
enum class Opening { AsDecided, Correction };

void approach(Coupling& coupling, const Present& present, Opening opening = Opening::AsDecided) {
    const KinematicState& slave = present.slave;
    MoveLimits limits = synchronisationLimits(coupling);
    const KinematicState line = planEnd(present, limits);
    // The move has done what it can where it reaches the line, or the sync point where it heads there. Behind a
    // forecast the slave heads for its sync point, as the move's Velocity then holds whatever the master does; but a
    // line that runs away from the slave at Velocity or faster is never met by a move within Velocity, and the slave
    // would wait at its sync point while the line draws away, so it chases that line instead. A slave that still moves
    // away from the line first turns back by a move towards the line within Velocity: a chase from there would keep
    // its velocity against the line, and carry it on by the line's own acceleration.
    const double toSyncPoint = valueOf(coupling, Value::SlaveSyncPosition) - slave.position;
    const double toLine = present.line[0].position - slave.position;
    const bool leftBehind =
        present.forecastsNext && toLine * line.velocity > 0 && std::abs(line.velocity) >= limits.vmax;
    const bool turnsBack = leftBehind && toLine * slave.velocity < 0;
    const bool runsAway = leftBehind && !turnsBack;
    const bool headsForSyncPoint = present.forecastsNext && !leftBehind;
    if (!canPlanWith(limits) || !canRampFrom(coupling.slave, slave - line))
        return failCoupling(coupling, kErrInvalidParameter);
    if (velocityBand(coupling, limits, present.line).narrower() < 0)
        return failCoupling(coupling, kErrNotReachable);

    const double duration = correctionTime(line - slave, limits);
    // Under a jerk limit the slave speeds up and brakes alike, which keeps every plan time-optimal.
    if (limits.jmax > 0)
        limits.amax = limits.dmax = std::min(limits.amax, limits.dmax);
    const bool goesForLine =
        !present.forecastsNext && (isSteadyEnoughToChase(coupling, present, limits) || comesTowards(present, limits) ||
                                   std::abs(slave.velocity) > limits.vmax);
    const auto beginsCorrection = [&](double way) {
        return opening == Opening::Correction || isNearLine(line - slave, duration, limits) ||
               hasArrived(way, slave.velocity, line.velocity, limits);
    };
    if (beginsCorrection(toLine)) {
        beginCorrection(coupling, present, duration, limits.jmax > 0 ? RampOrder::Quintic : RampOrder::Cubic, limits);
    } else if (runsAway || goesForLine) {
        workOf(coupling).approach = Approach::Meet;
        chase(coupling, present, limits);
    } else {
        workOf(coupling).approach = Approach::Move;
        if (turnsBack)
            return moveTo(coupling, present, {line.position - slave.position, directionOf(toLine) * limits.vmax, 0},
                          limits);
        // The line's acceleration may end at any time: where the slave cannot meet the line that it would make, it
        // heads for the line as its present velocity carries it on.
        const double axisLimit = coupling.slave.velocityFactor * coupling.slave.params.maxVelocityAppl;
        const double lead = 2 * coupling.stepTime;
        std::optional<Intercept> met;
        for (const double carried : {line.acceleration, 0.0}) {
            Intercept intercept = interceptLine(slave, line, carried, lead, limits, axisLimit);
            if (intercept.meets) {
                met = intercept;
                break;
            }
        }
        if (headsForSyncPoint) {
            // Behind a forecast a chase could not keep Velocity, while a move in the slave's own frame does whatever
            // the master does. So the slave meets the line by such a move, or, behind a line that runs away from it,
            // heads for its sync point where that is sooner on the line: from there it closes on the line as it will
            // be then, at Velocity against it. A line that comes its way it always meets: that time is only an
            // estimate, and a move to the sync point that must arrive at the velocity of a line that still speeds up
            // towards it may never get there, as its run-up grows with that velocity.
            const double reachable = std::min(limits.amax, limits.dmax);
            const KinematicState toPoint = {toSyncPoint, line.velocity,
                                            std::clamp(line.acceleration, -reachable, reachable)};
            MoveProfile profile;
            const int code = planMove({0, slave.velocity, slave.acceleration}, toPoint, limits, 0, profile.plan);
            const double moving = durationOf(profile.plan);
            const KinematicState lineThen = lineAhead(line, line.acceleration, std::max(moving - lead, 0.0), axisLimit);
            const double closing = std::min(limits.vmax, axisLimit - std::abs(lineThen.velocity));
            const double viaSyncPoint =
                closing > 0 && !isError(code)
                    ? moving + std::abs(lineThen.position - (slave.position + toSyncPoint)) / closing
                    : std::numeric_limits<double>::infinity();
            const bool comesItsWay = toLine * line.velocity < 0;
            if (!met || (!comesItsWay && viaSyncPoint < durationOf(met->profile.plan))) {
                if (beginsCorrection(toSyncPoint))
                    return beginCorrection(coupling, present, duration,
                                           limits.jmax > 0 ? RampOrder::Quintic : RampOrder::Cubic, limits);
                return moveAlong(coupling, present, profile, code);
            }
        }
        if (met)
            return moveAlong(coupling, present, met->profile, met->code);
        workOf(coupling).approach = Approach::Chase;
        chase(coupling, present, limits);
    }
}

void leaveForLine(Coupling& coupling, CouplingState state) {
    beginUnwrapping(coupling);
    unfoldSlave(coupling);
    coupling.record.state = state;
    workOf(coupling).approach = Approach::Move;
}

// The hold, while the master is outside the start window

// The master is not unwrapped yet, so the window of a modulo master comes round in every turn; the two samples of a
// step share one base, so a wrap never lies between them. A window narrower than the master's step is passed over
// between them, and counts as met there.
bool isMasterEnteringWindow(const Coupling& coupling) {
    const double master = masterSample(coupling, 1).position;
    const double before = masterSample(coupling, 0).position;
    const double middle = valueOf(coupling, Value::MasterSyncPosition);
    const double reach = valueOf(coupling, Value::MasterStartDistance);
    const bool within = middle - reach < master && master < middle + reach;
    const bool passedOver = std::min(before, master) <= middle - reach && std::max(before, master) >= middle + reach;
    return within || passedOver;
}

void hold(Coupling& coupling, const Present& present) {
    const double jerk = jerkLimitOrNone(coupling, valueOf(coupling, Value::Jerk));
    const KinematicState next = heldOneStep(present.slave, jerk, coupling.stepTime);
    writeAhead(coupling, present, next, heldOneStep(next, jerk, coupling.stepTime));
}

// The law

// It takes the synchronous point as it is now, and the ratio of the last start.
void writeDeviation(const Coupling& coupling) {
    const CommandValues<Value>& values = workOf(coupling).values;
    const AxisRecord& slave = coupling.slave;
    const double slaveWay =
        slave.basePosition + slave.slots[0].displacement - presentValue(coupling, values, Value::SlaveSyncPosition);
    const double masterWay =
        shiftedMasterSample(coupling, 0).position - presentValue(coupling, values, Value::MasterSyncPosition);
    const bool hasRatio = valueOf(coupling, Value::RatioDenominator) != 0;
    setOutput(coupling.block, Out::Deviation, hasRatio ? slaveWay - masterWay * gearRatio(coupling.block, values) : 0);
}

constexpr WholeValue<Value> kWholeValues[] = {{Value::RatioNumerator},
                                              {Value::RatioDenominator},
                                              {Value::BufferMode, kDefaultBufferMode},
                                              {Value::SyncMode, kDefaultSyncMode}};

bool takeValues(Coupling& coupling) {
    CommandValues<Value>& values = workOf(coupling).values;
    applyRampDefaults(coupling.block, values, coupling.slave);
    return areUsable<Value>(coupling, values, kWholeValues) && isValidGear(coupling, values) &&
           valueOf(coupling, Value::MasterStartDistance) >= 0 &&
           isWithin(valueOf(coupling, Value::SyncMode), kFirstSyncMode, kLastSyncMode);
}

bool latch(Coupling& coupling) {
    const bool usable = latchCouplingValues<Value>(coupling, workOf(coupling).values, kWholeValues);
    return takeValues(coupling) && usable;
}

Junction junction(const Coupling& coupling) {
    return gearJunction(coupling, workOf(coupling).values);
}

void follow(Coupling& coupling) {
    tellPhaseGain(coupling, gearRatio(coupling.block, workOf(coupling).values));
    if (coupling.record.state == CouplingState::WaitMasterWindow) {
        if (!isMasterEnteringWindow(coupling))
            return hold(coupling, presentOf(coupling));
        leaveForLine(coupling, CouplingState::Synchronizing);
    }
    if (coupling.record.state != CouplingState::Synchronizing)
        return followLine(coupling);
    const Present present = presentOf(coupling);
    switch (workOf(coupling).approach) {
    case Approach::Move: return approach(coupling, present);
    case Approach::Meet: {
        const MoveLimits limits = synchronisationLimits(coupling);
        if (limits.jmax <= 0)
            return approach(coupling, present);
        return chase(coupling, present, limits);
    }
    case Approach::Ramp: return correct(coupling, present, synchronisationLimits(coupling));
    case Approach::Chase: return chase(coupling, present, synchronisationLimits(coupling));
    }
}

// Velocity is not validated, so the slave's own limit bounds the gap that one step may close.
bool isWithinOneStepOfLine(const Coupling& coupling, const Present& present) {
    const KinematicState gap = present.slave - present.line[0];
    const double velocity = std::min(valueOf(coupling, Value::Velocity), coupling.slave.params.maxVelocityAppl);
    return std::abs(gap.position) < coupling.stepTime * velocity &&
           std::abs(gap.velocity) < coupling.stepTime * valueOf(coupling, Value::Acceleration);
}

// A slave on the line is in sync at once. One within a step of it would jump onto it, beyond its limits, so it is
// brought there by the correction, whether or not a start window is given.
void activate(Coupling& coupling) {
    beginCoupling(coupling, CouplingState::WaitMasterWindow);
    unfoldSlave(coupling);
    const Present present = presentOf(coupling);
    const bool withinOneStep = isWithinOneStepOfLine(coupling, present);
    if (withinOneStep && isOnLine(coupling, present)) {
        leaveForLine(coupling, CouplingState::InSync);
    } else if (withinOneStep) {
        leaveForLine(coupling, CouplingState::Synchronizing);
        return approach(coupling, present, Opening::Correction);
    } else if (valueOf(coupling, Value::MasterStartDistance) == 0) {
        leaveForLine(coupling, CouplingState::Synchronizing);
    }
    follow(coupling);
}

constexpr CouplingLaw kLaw = {
    .name = "GearIn",
    .executePort = static_cast<int>(In::Execute),
    .parting = Parting::AtOnce,
    .coupledFlag = kGearCoupled,
    .releasedFlag = kGearCoupled,
    .releaseRequest = kGearReleaseRequest,
    .clearsTarget = true,
    .writeDeviation = writeDeviation,
    .latch = latch,
    .takeValues = takeValues,
    .junction = junction,
    .activate = activate,
    .follow = follow,
    .isInSync = isGearInSync,
    .slotOne = slotOne,
    .settle = [](SimStruct* S) { settleSlave(S, kLaw, qor::workOf<Work>(S).coupling); },
};

void mdlOutputs(SimStruct* S) {
    Work& work = qor::workOf<Work>(S);
    CouplingRecord& record = work.coupling;
    const CommandStatus status = stepCoupling(S, kLaw, record);
    if (const AxisRecord* slave = axisOf(input(S, In::Slave)))
        work.lastPutOut = {slave->stepCount, unwrappedPosition(*slave, 0)};
    writeStatus<Out>(S, status);
    setOutput(S, Out::StartSync, status.active && record.state == CouplingState::Synchronizing);
}

constexpr const char* kOutputNames[] = {"Master", "Slave",  "StartSync", "InSync",  "CommandAborted",
                                        "Busy",   "Active", "Error",     "ErrorID", "Deviation"};

}  // namespace

extern const BlockType kGearInPos =
    couplingBlock<In, Out, Work, Binding::Ports>(kParams, kInputs, kOutputNames, mdlOutputs);
extern const BlockType kBoundGearInPos =
    couplingBlock<In, Out, Work, Binding::Parameters>(kParams, kInputs, kOutputNames, mdlOutputs);

}  // namespace qor
