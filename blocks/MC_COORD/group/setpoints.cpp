// The group's three samples in any coordinate system, and the way from each system to the axes.
#include "blocks/MC_COORD/group/setpoints.hpp"

#include <algorithm>
#include <utility>

#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/planning/corner.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/spline.hpp"

namespace qor {
namespace {

int startOfSample(const AxesGroupRecord& group, int k) {
    return k * kSampleBlocks * group.settings.nCoords;
}

const double* historyAt(const AxesGroupRecord& group, int k) {
    return &group.mcsSetpoints.data[startOfSample(group, k)];
}

Sample machineSample(const AxesGroupRecord& group, int k) {
    Sample sample{group.settings.nCoords};
    std::copy_n(historyAt(group, k), sample.size(), sample.data());
    return sample;
}

void storeMachineSample(AxesGroupRecord& group, int k, const Sample& machine) {
    std::copy_n(machine.data(), machine.size(), &group.mcsSetpoints.data[startOfSample(group, k)]);
}

int convert(const AxesGroupRecord& group, KinRequest request, const Sample& in, Sample& out) {
    if (const int code = callTransform(group, request, in.data(), out.data()); isError(code))
        return code;
    return isFinite(out) ? kOk : kErrNotReachable;
}

bool isStill(const Sample& sample) {
    return std::all_of(sample.data() + sample.n, sample.data() + 3 * sample.n, [](double value) { return value == 0; });
}

// A machine at rest needs no rates, and where the transform knows none the axes still have a pose: both are converted
// as positions. Where even that fails, the sample keeps its position, and it claims no motion either way.
void recordAxes(AxesGroupRecord& group, int k, const Sample& axes) {
    Sample machine{group.settings.nCoords};
    const bool still = isStill(axes);
    group.historyError = still ? kOk : convert(group, MCC_KIN_A2M_ACC, axes, machine);
    if (still || group.historyError) {
        if (const int code = convert(group, MCC_KIN_A2M_POS, axes, machine); isError(code)) {
            group.historyError = code;
            machine = machineSample(group, k);
        }
        bringToRest(machine);
    }
    storeMachineSample(group, k, machine);
}

// Of a machine at rest: it stands where it stood in the sample before.
bool standsAsBefore(const AxesGroupRecord& group, const Sample& machine, int k) {
    return k > 0 && isAtRest(group.settings, machine) &&
           std::equal(machine.positions(), machine.positions() + machine.n, historyAt(group, k - 1));
}

double largestAcceleration(const AxisRecord& axis) {
    return kLimitMargin * std::max(axis.params.maxAccelerationAppl, axis.params.maxDecelerationAppl);
}

// How far an axis may stand from where its velocity carries it within one step: its acceleration's reach.
bool axisCanTake(const AxisRecord& axis, double position, double before, double velocityBefore, double step) {
    return std::abs(position - before - velocityBefore * step) <= largestAcceleration(axis) * square(step) / 2;
}

// Without a transform the machine's angles are axes. Where a tilted product frame brings them to a pitch of 90
// degrees, the yaw only names the way in which the pitch can leave it: to leave another way, yaw and roll would have to
// turn at once, and a hair short of that pitch nearly so. No axis can take such a sample: from where it stands, at the
// velocity it has, it would need more than its acceleration within the step.
bool anglesAreAxes(const AxesGroupRecord& group) {
    return !group.kinCallback && group.settings.nCoords - group.settings.nLinear >= kSpaceCoords;
}

bool angleAxesCanTake(const AxesGroupRecord& group, const Sample& before, const Sample& machine) {
    const GroupSettings& settings = group.settings;
    if (!anglesAreAxes(group))
        return true;
    for (int i = settings.nLinear; i < settings.nLinear + kSpaceCoords; ++i)
        if (const AxisRecord* axis = group.groupAxes[i])
            if (!axisCanTake(*axis, machine.position(i), before.position(i), before.velocity(i), settings.groupStep))
                return false;
    return true;
}

// Of a walked sample without a transform: every angle axis steps from the sample before as its rates carry it, to the
// way those rates make within the step. Upright, or a hair short of it, a rotation that leaves the pole in a way that
// the yaw at hand does not name re-splits yaw and roll between two samples; the rotation is the same, but the axes
// would step where their velocities stand still, which no pace of the motion mends.
bool angleAxesFollowTheirRates(const AxesGroupRecord& group, const Sample& before, const Sample& machine) {
    const GroupSettings& settings = group.settings;
    if (group.kinCallback || settings.nCoords - settings.nLinear < kSpaceCoords)
        return true;
    constexpr double kRounding = 1e-12;
    const double step = settings.groupStep;
    for (int i = settings.nLinear; i < settings.nLinear + kSpaceCoords; ++i) {
        const double rates = std::max(std::abs(before.velocity(i)), std::abs(machine.velocity(i)));
        const double drift =
            machine.position(i) - before.position(i) - step * (before.velocity(i) + machine.velocity(i)) / 2;
        if (!(std::abs(drift) <= step * rates + kRounding * (1 + std::abs(machine.position(i)))))
            return false;
    }
    return true;
}

// One joint's step between two samples, as the walk before a motion measures it and as the group judges a sample
// before it sends it: both read the same quantities against the same limits.
struct JointStep {
    double way;       // moved over the step
    double gain;      // of velocity over the step
    double reach;     // how far it ends from where its velocity before carried it
    double drift;     // how far it ends from where the mean of its two velocities carries it
    double velocity;  // the joint's velocity limit
    double acceleration;
};

JointStep jointStepOf(const AxisRecord& axis, const Sample& before, const Sample& axes, int i, double step) {
    const double way = axes.position(i) - before.position(i);
    return {way,
            axes.velocity(i) - before.velocity(i),
            way - before.velocity(i) * step,
            way - step * (before.velocity(i) + axes.velocity(i)) / 2,
            axis.params.maxVelocityAppl,
            largestAcceleration(axis)};
}

// A step that the joint takes: within its velocity, its velocity gain within its acceleration, and no farther from
// where its velocity carried it than its acceleration reaches.
bool jointTakes(const JointStep& joint, double step) {
    return std::abs(joint.way) <= kLimitMargin * joint.velocity * step &&
           std::abs(joint.gain) <= joint.acceleration * step &&
           std::abs(joint.reach) <= joint.acceleration * square(step) / 2;
}

// Through a transform, a pose a hair from a singular one moves a joint by far more than the rates that the transform
// gives for it, and the rates themselves leap on the way through: a small way of the tool is a long way of the joint
// there. Such a sample would put the axis where its velocity and acceleration do not say, and it is not sent.
bool jointsCanTake(const AxesGroupRecord& group, const Sample& before, const Sample& axes) {
    if (!group.kinCallback)
        return true;
    const double step = group.settings.groupStep;
    for (int i = 0; i < group.settings.nAxes; ++i)
        if (const AxisRecord* axis = group.groupAxes[i])
            if (!jointTakes(jointStepOf(*axis, before, axes, i, step), step))
                return false;
    return true;
}

// The limit that the axis holds a set-point's acceleration to: its acceleration where that speeds it up, or starts
// it from rest, and its deceleration where it slows it down.
double accelerationLimitOf(const AxisRecord& axis, double velocity, double acceleration) {
    const bool slowsDown = velocity * acceleration < 0;
    return kLimitMargin * (slowsDown ? axis.params.maxDecelerationAppl : axis.params.maxAccelerationAppl);
}

// Of one sample of the joints: the larger of each joint's velocity against its limit, and of the square root of its
// acceleration against the limit that the axis holds it to, which a stretch of the time divides by the stretch and by
// its square.
double jointStretchAt(const AxesGroupRecord& group, const Sample& axes) {
    const auto share = [](double value, double limit) { return value == 0 ? 0 : std::abs(value) / limit; };
    double stretch = 0;
    for (int i = 0; i < group.settings.nAxes; ++i)
        if (const AxisRecord* axis = group.groupAxes[i]) {
            const double acceleration = axes.acceleration(i);
            const double limit = accelerationLimitOf(*axis, axes.velocity(i), acceleration);
            stretch = std::max({stretch, share(axes.velocity(i), axis->params.maxVelocityAppl),
                                std::sqrt(share(acceleration, limit))});
        }
    return stretch;
}

// Of one step of the joints, from `before`: how far each one moves against its velocity limit, and the square roots of
// how much its velocity changes and how far it leaves the way that its velocity gave, against its acceleration, as a
// sample is judged before it is sent.
double jointStepStretch(const AxesGroupRecord& group, const Sample& before, const Sample& axes) {
    // The way that the mean of the two velocities gives is the axis's own; a peak of the leverage narrower than the
    // step parts the sampled way from it, which an axis can take only by a small share of its acceleration.
    constexpr double kDriftShare = 0.25;
    const double step = group.settings.groupStep;
    double stretch = 0;
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis)
            continue;
        const JointStep joint = jointStepOf(*axis, before, axes, i, step);
        stretch = std::max({stretch, std::abs(joint.way) / (joint.velocity * step),
                            std::sqrt(std::abs(joint.gain) / (joint.acceleration * step)),
                            std::sqrt(2 * std::abs(joint.reach) / (joint.acceleration * step * step)),
                            std::sqrt(std::abs(joint.drift) / (kDriftShare * joint.acceleration * step * step))});
    }
    return stretch;
}

// Of one step of the joints under a jerk-limited plan: the cube root of each joint's jerk, the change of its
// acceleration over the step, against its `MaxJerk`, which a stretch of the time divides by the stretch's cube. Beside
// a singular pose the joints' jerk grows with the transform's leverage as their velocity and acceleration do.
double jointJerkStretchAt(const AxesGroupRecord& group, const Sample& before, const Sample& axes) {
    const double step = group.settings.groupStep;
    double stretch = 0;
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis || !(axis->params.maxJerk > 0))
            continue;
        const double jerk = axis->params.maxJerk;
        // Under a jerk that stays within the limit the velocity gains over a step what the mean of the two
        // accelerations says, give or take a quarter of the jerk's own share; a peak of the leverage narrower than the
        // step breaks that, and a differenced jerk would show it.
        const double gain = axes.velocity(i) - before.velocity(i);
        const double unsaid = gain - step * (axes.acceleration(i) + before.acceleration(i)) / 2;
        stretch = std::max({stretch, std::cbrt(std::abs(axes.acceleration(i) - before.acceleration(i)) / (jerk * step)),
                            std::cbrt(4 * std::abs(unsaid) / (jerk * step * step))});
    }
    return stretch;
}

constexpr int kMostLegs = 3;

// The legs' own copies, which their realisers advance as they go, and that of the motion beside them.
struct LegsUnderWay {
    std::array<PathPlan, kMostLegs> paths;
    SplinePlan spline;  // of the one leg that is a path
    std::span<const WalkedLeg> legs;
    PathPlan besidePath;
    const WalkedBeside* beside = nullptr;
    MoveProfile pace;  // of the clock beside, where there is one
};

void rewind(LegsUnderWay& underWay) {
    for (size_t i = 0; i < underWay.legs.size(); ++i)
        if (underWay.legs[i].path)
            underWay.paths[i] = *underWay.legs[i].path;
        else if (underWay.legs[i].spline)
            underWay.spline = *underWay.legs[i].spline;
    if (underWay.beside && underWay.beside->plan)
        underWay.besidePath = underWay.beside->plan->path;
    if (underWay.beside && underWay.beside->clock)
        underWay.pace = underWay.beside->clock->pace;
}

// The other channel's part of the sum at that time of the walk; kPlanEnded once its plan has run out.
int addBeside(const GroupSettings& settings, LegsUnderWay& underWay, double time, Sample& machine) {
    const WalkedBeside& beside = *underWay.beside;
    if (!beside.plan) {
        for (int i = 0; i < machine.n; ++i)
            machine.position(i) += beside.still.position(i);
        return kPlanEnded;
    }
    Sample other{machine.n};
    const double since = beside.since + time;
    const int code = beside.plan->kind == GroupCommandKind::Corner
                         ? mcRealizeCorner(since, beside.plan->corner, other)
                         : mcRealizePath(settings, since, underWay.besidePath, other);
    for (int i = 0; i < machine.n; ++i)
        other.position(i) -= beside.base[i];
    addScaled(machine, 1, other);
    return code;
}

int legsSampleAt(const GroupSettings& settings, LegsUnderWay& underWay, double time, Sample& machine);

// On a shared clock the plans take their samples at the plan time that it gives, and move at its pace.
int legsSampleOnClock(const GroupSettings& settings, LegsUnderWay& underWay, double time, Sample& machine) {
    const SharedClock& clock = *underWay.beside->clock;
    const KinematicState pace = paceAt(underWay.pace, clock.duration, time);
    const WalkedBeside* beside = std::exchange(underWay.beside, nullptr);
    // Each leg begins at its own plan time, and the motion beside from its own, both read on the clock.
    int code = legsSampleAt(settings, underWay, pace.position, machine);
    underWay.beside = beside;
    const int besideCode = addBeside(settings, underWay, pace.position, machine);
    paceSample(machine, pace);
    if (isError(code))
        return code;
    return time >= clock.duration || (code == kPlanEnded && besideCode == kPlanEnded) ? kPlanEnded : kOk;
}

// Each leg runs until the next one takes over; the walk ends where the last one and the motion beside them have both
// run out, since the one that ends first stays where it ends in the sum.
int legsSampleAt(const GroupSettings& settings, LegsUnderWay& underWay, double time, Sample& machine) {
    if (underWay.beside && underWay.beside->clock)
        return legsSampleOnClock(settings, underWay, time, machine);
    size_t leg = 0;
    while (leg + 1 < underWay.legs.size() && time >= underWay.legs[leg + 1].begins)
        ++leg;
    const WalkedLeg& walked = underWay.legs[leg];
    const double since = time - walked.begins;
    int code = kOk;
    if (walked.corner) {
        code = mcRealizeCorner(since, *walked.corner, machine);
    } else if (walked.spline) {
        // As the realisation evaluates it: a path that ends at rest does so exactly.
        if ((code = RealizeSpline(since, underWay.spline, machine)) == kPlanEnded && isAtRest(settings, machine))
            bringToRest(machine);
        if (isError(code))
            return code;
    } else {
        code = mcRealizePath(settings, since, underWay.paths[leg], machine);
    }
    const int besideCode = underWay.beside ? addBeside(settings, underWay, time, machine) : kPlanEnded;
    return leg + 1 == underWay.legs.size() && besideCode == kPlanEnded ? code : kOk;
}

// Sample j of legs that begin at sample k, in machine coordinates, with angles nearest to those of `before`.
int planSampleAt(const AxesGroupRecord& group, LegsUnderWay& underWay, CoordSystem system, int k, int j,
                 const Sample& before, Sample& machine) {
    const GroupSettings& settings = group.settings;
    const int code = legsSampleAt(settings, underWay, j * settings.groupStep, machine);
    if (system == CoordSystem::Pcs) {
        mcPcsToMcs(machine.n, settings.nLinear, (k + j) * settings.groupStep, group.pcsFrame, machine.data(),
                   machine.data());
        takeNearestAngles(machine.n, settings.nLinear, group.pcsFrame, before.data(), machine.data());
    }
    return code;
}

bool frameStands(const ProductFrame& frame) {
    constexpr Vector3 kStill{};
    return frame.velocity == kStill && frame.angleRates == kStill && frame.acceleration == kStill &&
           frame.angleAccelerations == kStill;
}

// Of a machine at rest under a frame that stands: it stands where it stood in the sample before, as the frame reads it.
// The frame's way there and back would move it by its rounding, also where the sample is a refused motion's stand.
bool standsInPcsAsBefore(const AxesGroupRecord& group, const Sample& product, int k) {
    if (k == 0 || !frameStands(group.pcsFrame) || !isAtRest(group.settings, product))
        return false;
    const Sample before = sampleIn(group, CoordSystem::Pcs, k - 1);
    return std::equal(product.positions(), product.positions() + product.n, before.positions());
}

int writeMachineSample(AxesGroupRecord& group, const Sample& machine, int k) {
    // A transform may know no rates in a singular pose, where a machine can still stand.
    if (standsAsBefore(group, machine, k)) {
        repeatSample(group, k);
        return kOk;
    }
    Sample axes{group.settings.nAxes};
    if (const int code = convert(group, MCC_KIN_M2A_ACC, machine, axes))
        return code;
    // The sample before is only taken where a transform lies between: this runs in every step.
    group.groupFlags.sampleRefused = group.kinCallback && !jointsCanTake(group, axesSample(group, k - 1), axes);
    if (group.groupFlags.sampleRefused)
        return kErrNotReachable;
    storeMachineSample(group, k, machine);
    writeAxes(group, k, axes);
    return kOk;
}

bool axesStandAsRead(const AxesGroupRecord& group) {
    for (int i = 0; i < group.settings.nAxes; ++i)
        for (int k = 0; k < kSampleCount; ++k)
            if (const AxisRecord* axis = group.groupAxes[i])
                if (commandedPosition(*axis, k) != group.axesAsRead[i] || wholeSetpoint(*axis, k).velocity != 0)
                    return false;
    return true;
}

bool movesInPcs(const AxesGroupRecord& group) {
    const MainPoint& point = group.mainPoint;
    return group.axesAttached && point.system == CoordSystem::Pcs && !isAtRest(group.settings, point.sample);
}

}  // namespace

int callTransform(const AxesGroupRecord& group, KinRequest request, const double* in, double* out) {
    const KinTransformFn transform = group.kinCallback ? group.kinCallback : mcKinIdentity;
    return transform(group.kinBlock, request, group.settings.nCoords, group.settings.nAxes, in, out);
}

Sample sampleIn(const AxesGroupRecord& group, CoordSystem system, int k) {
    if (system == CoordSystem::Acs)
        return axesSample(group, k);
    Sample sample = machineSample(group, k);
    if (system == CoordSystem::Pcs)
        mcMcsToPcs(sample.n, group.settings.nLinear, k * group.settings.groupStep, group.pcsFrame, sample.data(),
                   sample.data());
    return sample;
}

Sample inMachineCoordinates(const AxesGroupRecord& group, const Sample& sample, CoordSystem system, int k,
                            double frameTime) {
    Sample machine = sample;
    if (system == CoordSystem::Pcs) {
        const int nLinear = group.settings.nLinear;
        mcPcsToMcs(machine.n, nLinear, frameTime, group.pcsFrame, machine.data(), machine.data());
        takeNearestAngles(machine.n, nLinear, group.pcsFrame, historyAt(group, k), machine.data());
    }
    return machine;
}

std::optional<Coords> axesWayOf(const AxesGroupRecord& group, const Sample& now, CoordSystem system) {
    const bool coordsAreAxes = system == CoordSystem::Acs || (system == CoordSystem::Mcs && !group.kinCallback);
    const bool throughFrame = system == CoordSystem::Pcs && !group.kinCallback;
    const double speed = length(now.velocities(), now.n);
    if (!(coordsAreAxes || throughFrame) || !(speed > 0))
        return std::nullopt;
    Sample along = now;
    for (int i = 0; i < now.n; ++i)
        along.velocity(i) = now.velocity(i) / speed;
    Coords way{};
    if (!throughFrame) {
        std::copy_n(along.velocities(), now.n, way.begin());
        return way;
    }
    // A frame that moves carries the machine along whatever the product does: only what the way adds counts.
    Sample still = now;
    std::fill_n(still.data() + now.n, now.n, 0.0);
    const int nLinear = group.settings.nLinear;
    mcPcsToMcs(now.n, nLinear, 0, group.pcsFrame, along.data(), along.data());
    mcPcsToMcs(now.n, nLinear, 0, group.pcsFrame, still.data(), still.data());
    for (int i = 0; i < now.n; ++i)
        way[i] = along.velocity(i) - still.velocity(i);
    return way;
}

int writeSample(AxesGroupRecord& group, const Sample& sample, CoordSystem system, int k) {
    if (system == CoordSystem::Mcs)
        return writeMachineSample(group, sample, k);
    if (system == CoordSystem::Pcs) {
        if (standsInPcsAsBefore(group, sample, k)) {
            repeatSample(group, k);
            return kOk;
        }
        const Sample machine = inMachineCoordinates(group, sample, system, k - 1, k * group.settings.groupStep);
        group.groupFlags.sampleRefused =
            anglesAreAxes(group) && !angleAxesCanTake(group, machineSample(group, k - 1), machine);
        if (group.groupFlags.sampleRefused)
            return kErrNotReachable;
        return writeMachineSample(group, machine, k);
    }
    if (!isFinite(sample))
        return kErrNotReachable;
    writeAxes(group, k, sample);
    recordAxes(group, k, sample);
    return kOk;
}

int checkMachinePose(const AxesGroupRecord& group, int k) {
    Sample axes{group.settings.nAxes};
    return convert(group, MCC_KIN_M2A_ACC, machineSample(group, k), axes);
}

int jointStretchOf(const AxesGroupRecord& group, const PathPlan& plan, CoordSystem system, int k, double mostWanted,
                   double& stretch) {
    const WalkedLeg alone[] = {{&plan}};
    return jointStretchOf(group, alone, system, k, mostWanted, stretch);
}

int jointStretchOf(const AxesGroupRecord& group, std::span<const WalkedLeg> legs, CoordSystem system, int k,
                   double mostWanted, double& stretch, const WalkedBeside* beside, StretchOverTime* over) {
    BLK_ASSERT(!legs.empty() && legs.size() <= kMostLegs);
    legs = legs.first(std::min<size_t>(legs.size(), kMostLegs));
    const int n = group.settings.nCoords;
    Sample before = machineSample(group, k);
    Sample axes{group.settings.nAxes};
    LegsUnderWay underWay = {{}, {}, legs, {}, beside, {}};
    rewind(underWay);
    const bool keepsJerk =
        std::ranges::any_of(legs, [](const WalkedLeg& leg) { return leg.path && hasJerkLimit(leg.path->limits); });
    stretch = 0;
    // Where the samples pass their steps' checks they keep the pace that their rates give.
    double steps = 0;
    Sample axesBefore = axesSample(group, k);
    int failure = kOk;
    int walked = 0;
    for (int j = 1; j <= kMostSamplesWalked; ++j) {
        Sample machine{n};
        const int code = planSampleAt(group, underWay, system, k, j, before, machine);
        if ((failure = convert(group, MCC_KIN_M2A_ACC, machine, axes)))
            break;
        if (!angleAxesFollowTheirRates(group, before, machine)) {
            failure = kErrNotReachable;
            break;
        }
        const double rates = jointStretchAt(group, axes);
        const double step = jointStepStretch(group, axesBefore, axes);
        const double jerk = keepsJerk ? jointJerkStretchAt(group, axesBefore, axes) : 0;
        stretch = std::max({stretch, rates, jerk});
        steps = std::max(steps, step);
        if (over && over->duration > 0) {
            const double share = j * group.settings.groupStep / over->duration;
            const int bin = std::clamp(static_cast<int>(share * kStretchBins), 0, kStretchBins - 1);
            // The step onto the plan's end sample still belongs to the plan.
            const bool isBeyond = (j - 1) * group.settings.groupStep > over->duration;
            double& most = isBeyond ? over->beyond : over->bins[bin];
            most = std::max({most, rates, step, jerk});
        }
        before = machine;
        axesBefore = axes;
        walked = j;
        if (code == kPlanEnded || std::max(stretch, steps) > mostWanted)
            break;
    }
    if (steps > 1)
        stretch = std::max(stretch, steps);
    // Each joint takes the turn nearest to where it was sent last, so the transform is led back the same way.
    for (int j = walked - 1; j >= 0; --j) {
        rewind(underWay);
        Sample machine{n};
        planSampleAt(group, underWay, system, k, j, before, machine);
        convert(group, MCC_KIN_M2A_ACC, machine, axes);
        before = machine;
    }
    return failure;
}

int jointsTakeEverySample(const AxesGroupRecord& group, const WalkedLeg& leg, CoordSystem system, int k,
                          const WalkedBeside* beside) {
    const GroupSettings& settings = group.settings;
    const int n = settings.nCoords;
    // The plan's first sample is sent in place of sample k itself where that is made anew in this step.
    const bool replacesStart = k == kSampleCount - 1 || (k > 0 && group.nextSampleIsDue);
    const int first = replacesStart ? 0 : 1;
    Sample before = machineSample(group, k + first - 1);
    Sample axesBefore = axesSample(group, k + first - 1);
    // A sample that stands where the one before stood is sent as that one, in the product frame where that stands, and
    // in machine coordinates.
    const auto standsAsBefore = [&](const Sample& sample, CoordSystem in) {
        if (!isAtRest(settings, sample) || (in == CoordSystem::Pcs && !frameStands(group.pcsFrame)))
            return false;
        Sample stood = before;
        if (in == CoordSystem::Pcs)
            mcMcsToPcs(n, settings.nLinear, 0, group.pcsFrame, stood.data(), stood.data());
        return std::equal(sample.positions(), sample.positions() + n, stood.positions());
    };
    const auto sendsAsBefore = [&] {
        bringToRest(before);
        bringToRest(axesBefore);
    };
    Sample axes{settings.nAxes};
    // One sample as writeSample judges it.
    const auto takes = [&](Sample machine, int j) {
        if (standsAsBefore(machine, system)) {
            sendsAsBefore();
            return kOk;
        }
        if (system == CoordSystem::Pcs) {
            mcPcsToMcs(n, settings.nLinear, (k + j) * settings.groupStep, group.pcsFrame, machine.data(),
                       machine.data());
            takeNearestAngles(n, settings.nLinear, group.pcsFrame, before.data(), machine.data());
            if (!angleAxesCanTake(group, before, machine))
                return kErrNotReachable;
            if (standsAsBefore(machine, CoordSystem::Mcs)) {
                sendsAsBefore();
                return kOk;
            }
        }
        if (const int code = convert(group, MCC_KIN_M2A_ACC, machine, axes))
            return code;
        before = machine;
        const bool jointsTake = jointsCanTake(group, axesBefore, axes);
        axesBefore = axes;
        return jointsTake ? kOk : kErrNotReachable;
    };
    const WalkedLeg legs[] = {leg};
    LegsUnderWay underWay = {{}, {}, legs, {}, beside, {}};
    rewind(underWay);
    int failure = kOk;
    int walked = first;
    for (int j = first; j <= kMostSamplesWalked && !failure; ++j) {
        Sample machine{n};
        const int code = legsSampleAt(settings, underWay, j * settings.groupStep, machine);
        failure = isError(code) ? code : takes(machine, j);
        walked = j;
        if (code == kPlanEnded)
            break;
    }
    // The transform is led back the way it came, to the pose from which the group will send the first sample.
    for (int j = walked - 1; j >= first; --j) {
        rewind(underWay);
        Sample machine{n};
        planSampleAt(group, underWay, system, k, j, before, machine);
        convert(group, MCC_KIN_M2A_ACC, machine, axes);
        before = machine;
    }
    convert(group, MCC_KIN_M2A_ACC, machineSample(group, k), axes);
    return failure;
}

bool jointsBear(const AxesGroupRecord& group, const WalkedLeg& leg, CoordSystem system, int k,
                const WalkedBeside* beside) {
    const WalkedLeg legs[] = {leg};
    double stretch = 0;
    return jointStretchOf(group, legs, system, k, 1, stretch, beside) == kOk && stretch <= 1 &&
           jointsTakeEverySample(group, leg, system, k, beside) == kOk;
}

void repeatSample(AxesGroupRecord& group, int k) {
    Sample axes = axesSample(group, k - 1);
    bringToRest(axes);
    writeAxes(group, k, axes);
    Sample machine = machineSample(group, k - 1);
    bringToRest(machine);
    storeMachineSample(group, k, machine);
}

bool standsStill(const AxesGroupRecord& group, int k) {
    return !group.axesAttached || (axesAreAtRest(group, k) && isAtRest(group.settings, machineSample(group, k)));
}

void shiftSamples(AxesGroupRecord& group) {
    const auto history = group.mcsSetpoints.data.begin();
    std::copy(history + startOfSample(group, 1), history + startOfSample(group, kSampleCount), history);
    if (group.hasOffset)
        std::copy(group.superOffsets.begin() + 1, group.superOffsets.end(), group.superOffsets.begin());
}

void readHistoryFromAxes(AxesGroupRecord& group) {
    for (int k = 0; k < kSampleCount; ++k)
        recordAxes(group, k, axesSample(group, k));
    group.axesAsRead = positionsOf(axesSample(group, 0));
    group.historyIsStale = !group.axesAttached && !axesStandAsRead(group);
}

int followAxes(AxesGroupRecord& group) {
    if (group.kinCallback) {
        if (!group.historyIsStale && axesStandAsRead(group))
            return kOk;
        readHistoryFromAxes(group);
        return group.historyError;
    }
    if (group.settings.nCoords == group.settings.nAxes)
        for (int k = 0; k < kSampleCount; ++k)
            storeMachineSample(group, k, axesSample(group, k));
    group.historyIsStale = false;
    group.historyError = kOk;
    return kOk;
}

void setMainPoint(AxesGroupRecord& group, const Sample& sample, CoordSystem system, int k) {
    MainPoint& point = group.mainPoint;
    point = {sample, system, group.groupCycle + k};
    std::fill_n(&point.sample.acceleration(0), point.sample.n, 0.0);
    if (isAtRest(group.settings, point.sample))
        bringToRest(point.sample);
    if (k == 0)
        group.nextSampleIsDue = true;
}

void standStill(AxesGroupRecord& group, CoordSystem system) {
    Sample sample = mainSampleIn(group, system, 0);
    bringToRest(sample);
    setMainPoint(group, sample, system, 0);
}

Sample mainSampleIn(const AxesGroupRecord& group, CoordSystem system, int k) {
    Sample sample = sampleIn(group, system, k);
    if (system == CoordSystem::Pcs && movesInPcs(group)) {
        Sample planned = group.mainPoint.sample;
        if (group.hasOffset)
            addScaled(planned, 1, group.superOffsets[k]);
        takeNearestAngles(sample.n, group.settings.nLinear, group.pcsFrame, planned.data(), sample.data());
    }
    if (group.hasOffset)
        addScaled(sample, -1, group.superOffsets[k]);
    return sample;
}

}  // namespace qor
