// The duration of a ramp-in, and the refusal of a start without one.
#include "blocks/MC_MULTI/coupling/rampIn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace qor {
namespace {

// The ramp-in may use the same share of the slave's acceleration as of its velocity.
double rampAcceleration(const AxisParameters& limits, double rampInVelocity) {
    return std::min(limits.maxAccelerationAppl, limits.maxDecelerationAppl) * rampInVelocity / limits.maxVelocityAppl;
}

double rampInDuration(const AxisParameters& limits, const KinematicState& offset, double rampInVelocity) {
    return std::max({std::abs(offset.position) / rampInVelocity,
                     std::abs(offset.velocity) / rampAcceleration(limits, rampInVelocity),
                     limits.maxJerk > 0 ? std::abs(offset.acceleration) / limits.maxJerk : 0});
}

// The law goes on with the velocity and acceleration that it has at the start; the ramp is added to it.
struct LawAtStart {
    double velocity;
    double acceleration;
    LawReach reach;
};

enum class Verdict {
    Keeps,
    PassesVelocity,  // no longer piece of the same shape helps
    PassesAccelerationOrJerk,
};

// Whether the slave, on the law with the piece added, keeps its limits over the whole piece, which begins `begin`
// after the ramp. The law's acceleration may drift from where it starts by its jerk over the time since (at once
// where the slave has no jerk limit, nor the law then), within the largest that the law can reach, or within its
// present magnitude where that is not known: the master may come to rest. Finite differences of the positions are
// averages of these derivatives, so they keep the limits too.
Verdict verdictOn(const HermiteRamp& piece, double begin, const LawAtStart& law, const AxisParameters& limits) {
    constexpr int kSamples = 256;
    const auto& c = piece.coefficients;
    const double duration = piece.duration;
    if (duration <= 0)
        return Verdict::Keeps;
    const double lawJerk = std::max(std::abs(law.reach.jerk), law.reach.largestJerk);
    const double reach = std::max(law.reach.largestAcceleration, std::abs(law.acceleration));
    for (int i = 1; i <= kSamples; ++i) {  // at u = 0 the slave is where it stands
        const double u = static_cast<double>(i) / kSamples;
        const KinematicState perUnit = quinticAt(c.data(), u);
        const double velocity = law.velocity + perUnit.velocity / duration;
        const double rampAcceleration = perUnit.acceleration / square(duration);
        const double jerk = ((60 * c[5] * u + 24 * c[4]) * u + 6 * c[3]) / (square(duration) * duration);
        const double drift =
            limits.maxJerk > 0 ? lawJerk * (begin + u * duration) : std::numeric_limits<double>::infinity();
        const double lowest = std::max(-reach, law.acceleration - drift);
        const double highest = std::min(reach, law.acceleration + drift);
        const double acceleration = std::abs(lowest + rampAcceleration) > std::abs(highest + rampAcceleration)
                                        ? lowest + rampAcceleration
                                        : highest + rampAcceleration;
        const double accelerationLimit =
            acceleration * velocity > 0 ? limits.maxAccelerationAppl : limits.maxDecelerationAppl;
        if (std::abs(velocity) > limits.maxVelocityAppl)
            return Verdict::PassesVelocity;
        if (std::abs(acceleration) > accelerationLimit ||
            (limits.maxJerk > 0 && std::abs(jerk) + lawJerk > limits.maxJerk))
            return Verdict::PassesAccelerationOrJerk;
    }
    return Verdict::Keeps;
}

struct RampPieces {
    HermiteRamp head;
    HermiteRamp tail;
};

constexpr int kLongestTry = 100;  // lengthenings by 10 %: the last is 13,780 times the first
constexpr double kLengthening = 1.1;

// The velocity gap closed in `headDuration`, along a curve that never runs past the law's velocity where the slave
// starts without acceleration; the way lost or gained on it is made up in the tail at no more than `rampInVelocity`,
// each piece lengthened on its own until the slave keeps its limits on it.
std::optional<RampPieces> twoPiecesWithinLimits(const KinematicState& offset, double headDuration,
                                                double rampInVelocity, const LawAtStart& law,
                                                const AxisParameters& limits, RampOrder order) {
    const KinematicState gap = {offset.position, offset.velocity,
                                order == RampOrder::Quintic ? offset.acceleration : 0};
    double tailDuration = 0;
    for (int i = 0; i < 2 * kLongestTry; ++i) {
        const HermiteRamp head = velocityRamp(gap, headDuration);
        const KinematicState left = {endOf(head)};
        tailDuration = std::max(tailDuration, std::abs(left.position) / rampInVelocity);
        const RampPieces pieces = {head, hermiteRamp(left, tailDuration, order)};
        if (verdictOn(pieces.head, 0, law, limits) != Verdict::Keeps)
            headDuration *= kLengthening;
        else if (verdictOn(pieces.tail, headDuration, law, limits) != Verdict::Keeps)
            tailDuration *= kLengthening;
        else
            return pieces;
    }
    return std::nullopt;
}

// The ramp of the given duration, lengthened until the slave keeps its limits on it against `law`; in two pieces where
// no length of one keeps its velocity.
std::optional<RampPieces> lengthenedWithinLimits(const KinematicState& offset, double rampInVelocity,
                                                 const LawAtStart& law, const AxisParameters& limits, RampOrder order) {
    HermiteRamp ramp = hermiteRamp(offset, rampInDuration(limits, offset, rampInVelocity), order);
    bool passesVelocity = false;
    for (int i = 0; i < kLongestTry && ramp.duration > 0; ++i) {
        const Verdict verdict = verdictOn(ramp, 0, law, limits);
        if (verdict == Verdict::Keeps)
            return RampPieces{ramp, {}};
        passesVelocity = passesVelocity || verdict == Verdict::PassesVelocity;
        ramp = hermiteRamp(offset, ramp.duration * kLengthening, order);
    }
    if (!passesVelocity)
        return std::nullopt;
    const double headDuration = std::max(std::abs(offset.velocity) / rampAcceleration(limits, rampInVelocity),
                                         limits.maxJerk > 0 ? std::abs(offset.acceleration) / limits.maxJerk : 0);
    return twoPiecesWithinLimits(offset, headDuration, rampInVelocity, law, limits, order);
}

// The law's own changes during the ramp are not known ahead. Where no ramp keeps the limits whatever the masters may
// still do within theirs, one is taken that keeps them while the law goes on bending as it does now, or else on the
// law as it stands (a master that speeds up hard at the start leaves the first kind no room, since its acceleration
// might turn at once). Where not even that fits (the law or the slave's start leaves no room), the ramp keeps the
// duration that was asked for.
RampPieces rampWithinLimits(const KinematicState& offset, double rampInVelocity, const LawAtStart& law,
                            const AxisParameters& limits, RampOrder order) {
    const double reach = std::max(law.reach.largestAcceleration, std::abs(law.acceleration));
    const LawAtStart bendingOn = {
        law.velocity, law.acceleration, {.jerk = law.reach.jerk, .largestAcceleration = reach}};
    const LawAtStart asItStands = {law.velocity, law.acceleration, {.largestAcceleration = std::abs(law.acceleration)}};
    for (const LawAtStart& guess : {law, bendingOn, asItStands})
        if (const auto pieces = lengthenedWithinLimits(offset, rampInVelocity, guess, limits, order))
            return *pieces;
    return {hermiteRamp(offset, rampInDuration(limits, offset, rampInVelocity), order), {}};
}

bool wouldJump(const AxisParameters& limits, const KinematicState& offset, double stepTime) {
    return std::abs(offset.position) > stepTime * limits.maxVelocityAppl ||
           std::abs(offset.velocity) > stepTime * limits.maxAccelerationAppl;
}

}  // namespace

Start planRampIn(Coupling& coupling, const KinematicState& offset, double rampInVelocity, const LawReach& reach) {
    AxisRecord& slave = coupling.slave;
    const bool ramps = rampInVelocity > velocityTolerance(slave);
    if (!allFinite(offset.position, offset.velocity, rampInVelocity) || (ramps && !canRampFrom(slave, offset))) {
        failCoupling(coupling, kErrInvalidParameter);
        return Start::Undefined;
    }
    if (ramps) {
        const SetpointSlot& now = slave.slots[lawStartSlot(coupling)];
        const bool known = allFinite(reach.jerk, reach.largestAcceleration, reach.largestJerk);
        const LawAtStart law = {now.velocity - offset.velocity, now.acceleration - offset.acceleration,
                                known ? reach : LawReach{}};
        const RampPieces pieces = rampWithinLimits(offset, rampInVelocity, law, slave.params, rampInOrder(slave));
        coupling.record.ramp = pieces.head;
        coupling.record.rampTail = pieces.tail;
        return Start::Ramped;
    }
    if (!wouldJump(slave.params, offset, coupling.stepTime))
        return Start::Direct;

    enterErrorStop(slave, kErrWouldJump);
    coupling.record.errorId = kErrWouldJump;
    coupling.record.state = CouplingState::Done;
    return Start::Refused;
}

}  // namespace qor
