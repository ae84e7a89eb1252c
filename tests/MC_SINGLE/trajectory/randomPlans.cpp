// Seeded random requests. Independent random states never lie on a boundary, where nearly every real request starts,
// so there are also requests of whole numbers, and replans from a point of a plan.
#include "tests/MC_SINGLE/trajectory/randomPlans.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>

#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"
#include "tests/MC_SINGLE/trajectory/planJudge.hpp"
#include "tests/MC_SINGLE/trajectory/referenceCheck.hpp"
#include "tests/support/console.hpp"

namespace qor::test {
namespace {

using Random = std::mt19937_64;

// The standard distributions differ from one library to the next.
double between(Random& random, double low, double high) {
    return low + (high - low) * std::ldexp(static_cast<double>(random() >> 11), -53);
}

double magnitude(Random& random, double low, double high) {
    return low * std::pow(high / low, between(random, 0, 1));
}

double whole(Random& random, int low, int high) {
    return std::floor(between(random, low, high + 1));
}

bool oneIn(Random& random, unsigned chances) {
    return random() % chances == 0;
}

double anySign(Random& random) {
    return oneIn(random, 2) ? 1 : -1;
}

// The way of a move that just reaches vmax.
double naturalWay(const MoveLimits& limits) {
    const double acceleration = std::min(limits.amax, limits.dmax);
    return limits.vmax * (limits.vmax / acceleration + (limits.jmax > 0 ? std::sqrt(limits.vmax / limits.jmax) : 0));
}

MoveLimits anyLimits(Random& random) {
    MoveLimits limits{.vmax = magnitude(random, 1e-4, 1e5), .dt = 1e-3};
    const double rampTime = magnitude(random, 1e-3, 1e2);
    limits.amax = limits.vmax / rampTime;
    limits.dmax = oneIn(random, 2) ? limits.amax : limits.amax * magnitude(random, 0.05, 20);
    limits.jmax = limits.amax / (rampTime * magnitude(random, 1e-4, 1e2));
    limits.range = naturalWay(limits) * magnitude(random, 1e-2, 1e2);
    return limits;
}

// A state from which the limits can be kept, forwards and backwards in time.
KinematicState stateWithin(Random& random, const MoveLimits& limits) {
    if (oneIn(random, 4))
        return {};
    const double velocity = limits.vmax * (oneIn(random, 8) ? anySign(random) : between(random, -1, 1));
    const double room = std::sqrt(2 * limits.jmax * (limits.vmax - std::abs(velocity)));
    const double share = oneIn(random, 3) ? whole(random, -1, 1) : between(random, -1, 1);
    return {0, velocity, share * std::min({room, limits.amax, limits.dmax})};
}

PlanRequest withinLimits(Random& random) {
    const MoveLimits limits = anyLimits(random);
    PlanRequest request{stateWithin(random, limits), stateWithin(random, limits), limits};
    request.end.position = anySign(random) * naturalWay(limits) * magnitude(random, 1e-6, 1e3);
    return request;
}

PlanRequest beyondLimits(Random& random) {
    PlanRequest request = withinLimits(random);
    const MoveLimits& limits = request.limits;
    const double reach = std::min(std::max(limits.amax, limits.dmax), 2 * std::sqrt(limits.jmax * limits.vmax));
    request.start = {0, between(random, -3, 3) * limits.vmax, between(random, -3, 3) * reach};
    if (oneIn(random, 2))
        request.end.velocity = between(random, -3, 3) * limits.vmax;
    return request;
}

// These give multiple roots, and states exactly on the limits.
PlanRequest wholeNumbers(Random& random) {
    MoveLimits limits{100, whole(random, 1, 6), whole(random, 1, 4), whole(random, 1, 4), whole(random, 1, 4), 1e-3};
    if (oneIn(random, 2))
        limits.dmax = limits.amax;
    const int lower = toInt(std::min(limits.amax, limits.dmax));
    return {{0, whole(random, -6, 6), whole(random, -4, 4)},
            {whole(random, -12, 12), whole(random, -6, 6), whole(random, -lower, lower)},
            limits};
}

// The end of a random drive within the limits. No plan may take longer than the drive did.
PlanRequest afterADrive(Random& random) {
    MoveLimits limits = anyLimits(random);
    limits.dmax = limits.amax;
    PlanRequest request{stateWithin(random, limits), {}, limits};
    request.end = request.start;
    const double longest = 2 * std::min(limits.amax / limits.jmax, std::sqrt(limits.vmax / limits.jmax));
    for (int attempt = toInt(whole(random, 2, 10)); attempt > 0; --attempt) {
        const double jerk = whole(random, -1, 1) * limits.jmax;
        const double duration = (jerk == 0 ? limits.vmax / limits.amax : longest) * magnitude(random, 1e-2, 1);
        const KinematicState next = advanced(request.end, jerk, duration);
        const double implied = std::abs(next.velocity) + square(next.acceleration) / (2 * limits.jmax);
        if (std::abs(next.acceleration) <= limits.amax && implied <= limits.vmax) {
            request.end = next;
            request.knownDuration += duration;
        }
    }
    return request;
}

// From a breakpoint or any time of a plan, with the target or a limit changed a little or not at all.
PlanRequest replanned(Random& random, PlanRequest request, bool wasOptimal) {
    const Console refusalsAreJudgedLater;
    MoveProfile profile;
    if (planMove(request.start, request.end, request.limits, 0, profile.plan) != kOk)
        return request;
    const double total = durationOf(profile.plan);
    const double time = oneIn(random, 2) ? profile.plan[toInt(whole(random, 0, profile.plan.count - 1))].time
                                         : between(random, 0, total);
    startProfile(profile, 0, request.start.velocity);
    request.start = evaluateProfile(profile, time);
    request.end.position -= std::exchange(request.start.position, 0);
    if (request.limits.jmax == 0)
        request.start.acceleration = 0;

    MoveLimits& limits = request.limits;
    const double change = 1 + anySign(random) * magnitude(random, 1e-9, 1e-3);
    const std::array changeable{&request.end.position, &limits.vmax, &limits.amax, &limits.dmax, &limits.jmax};
    if (!oneIn(random, 3))
        *changeable[random() % changeable.size()] *= change;
    else if (wasOptimal && time < total)
        request.knownDuration = total - time + 1e-7 * total;  // the rest of that plan
    const double endLimit = std::min(limits.amax, limits.dmax);
    request.end.acceleration = std::clamp(request.end.acceleration, -endLimit, endLimit);
    return request;
}

PlanRequest replanWithinLimits(Random& random) {
    const PlanRequest request = withinLimits(random);
    return replanned(random, request, request.limits.amax == request.limits.dmax);
}

PlanRequest replanBeyondLimits(Random& random) {
    return replanned(random, oneIn(random, 2) ? beyondLimits(random) : wholeNumbers(random), false);
}

// Distances up to 1e300, and ramps of the acceleration down to 1e-16 of the move's time, from rest, from a state
// within the limits or beyond them, or from a point of such a plan. Terms that are each finite overflow together here,
// and sums lose the short phases, so a plan may be refused; what is planned must be sound. A replan of an ordinary
// distance must also be as quick as the rest of the plan it starts from.
PlanRequest atTheEdgesOfScale(Random& random) {
    MoveLimits limits{.vmax = magnitude(random, 1e-4, 1e5), .dt = 1e-3};
    limits.amax = limits.vmax / magnitude(random, 1e-3, 1e2);
    limits.dmax = oneIn(random, 2) ? limits.amax : limits.amax * magnitude(random, 0.05, 20);
    const bool astronomical = oneIn(random, 2);
    const double ordinaryWay = square(limits.vmax) / limits.amax;
    const double distance =
        anySign(random) * (astronomical ? magnitude(random, 1e-6, 1e300) : ordinaryWay * magnitude(random, 1e-3, 1e3));
    const double moveTime = limits.vmax / limits.amax + std::abs(distance) / limits.vmax;
    limits.jmax = limits.amax / (moveTime * magnitude(random, 1e-16, 1));
    limits.range = std::max(std::abs(distance), naturalWay(limits)) * magnitude(random, 1, 1e2);

    PlanRequest request{{}, {distance}, limits};
    const bool beyond = oneIn(random, 4);
    if (beyond)
        request.start.velocity = between(random, -3, 3) * limits.vmax;
    else if (oneIn(random, 2))
        request.start = stateWithin(random, limits);
    if (oneIn(random, 3))
        return replanned(random, request, limits.amax == limits.dmax && !beyond && !astronomical);
    return request;
}

// A bare change of velocity that ends a few ulps either side of the position tolerance, where the sums of the
// planner and of the check may round to different sides of it.
PlanRequest atThePositionTolerance(Random& random) {
    const MoveLimits limits = anyLimits(random);
    PlanRequest request{stateWithin(random, limits), stateWithin(random, limits), limits};
    auto& [start, end, edgeLimits, known] = request;
    const double way = GetDistance(start.velocity, end.velocity, start.acceleration, end.acceleration, limits);
    end.position = way + anySign(random) * positionToleranceOf(limits);
    const int ulps = toInt(whole(random, -4, 4));
    for (int step = 0; step < std::abs(ulps); ++step)
        end.position = std::nextafter(end.position, ulps * INFINITY);
    return request;
}

// A trapezoid gives up an end velocity that it has no room for, so the target leaves that room.
PlanRequest trapezoid(Random& random) {
    PlanRequest request = oneIn(random, 2) ? beyondLimits(random) : wholeNumbers(random);
    auto& [start, end, limits, known] = request;
    limits.jmax = start.acceleration = end.acceleration = 0;
    if (oneIn(random, 2)) {
        end.velocity = 0;
        return oneIn(random, 2) ? replanned(random, request, false) : request;
    }
    const double room = (square(start.velocity) + square(end.velocity)) / (2 * std::min(limits.amax, limits.dmax));
    if (end.position * end.velocity >= 0)
        end.position += directionOf(end.velocity) * room;
    return request;
}

// The request moved a little, so that the plan may no longer meet it: a limit, the target or the end velocity.
PlanRequest nearby(Random& random, PlanRequest request) {
    MoveLimits& limits = request.limits;
    const std::array changeable{&request.end.position, &request.end.velocity, &limits.vmax, &limits.amax,
                                &limits.dmax,          &limits.jmax,          &limits.range};
    *changeable[random() % changeable.size()] *= 1 + anySign(random) * magnitude(random, 1e-10, 1e-1);
    limits.mayOvershoot = !oneIn(random, 4);
    return request;
}

// The library's check against the one written plainly, on the request planned and on one nearby.
std::string checksDisagree(Random& random, const PlanRequest& planned, const BreakpointPlan& plan,
                           std::int64_t& refusals) {
    const Console quiet;
    for (const PlanRequest& request : {planned, nearby(random, planned)}) {
        const auto& [start, end, limits, known] = request;
        const int verdict = mcCheckMoveJerk(start, end, limits, plan);
        const int reference = referenceCheckMoveJerk(start, end, limits, plan);
        refusals += verdict != kOk;
        if (verdict != reference)
            return "the check answers " + std::to_string(verdict) + " where the plain one answers " +
                   std::to_string(reference) + " on " + describe(request);
    }
    return "";
}

enum class Judgement { Sound, Refused, Faulty };

struct Verdict {
    Judgement judgement = Judgement::Sound;
    std::string fault;
};

Verdict judgePlanning(Random& random, const PlanRequest& request, bool mayRefuse, RandomPlansVerdict& verdict) {
    const auto& [start, end, limits, known] = request;
    const Console console;
    BreakpointPlan plan;
    if (const int code = planMove(start, end, limits, 0, plan); isError(code)) {
        if (mayRefuse && code == kErrNoSolution)
            return {Judgement::Refused, ""};
        return {Judgement::Faulty, "refused with " + std::to_string(code)};
    }
    std::string fault = console.text.empty() ? faultOf(request, plan) : "prints " + console.text;
    if (fault.empty() && limits.jmax > 0 && limits.vmax > 0)
        fault = checksDisagree(random, request, plan, verdict.checkRefusals);
    return {fault.empty() ? Judgement::Sound : Judgement::Faulty, fault};
}

}  // namespace

RandomPlansVerdict judgeRandomPlans(std::uint64_t seed, std::int64_t count) {
    constexpr std::array kKinds{withinLimits, beyondLimits,       wholeNumbers,
                                afterADrive,  replanWithinLimits, replanBeyondLimits,
                                trapezoid,    atTheEdgesOfScale,  atThePositionTolerance};
    Random random(seed);
    RandomPlansVerdict verdict;
    for (std::int64_t index = 0; index < count; ++index) {
        const auto kind = kKinds[random() % kKinds.size()];
        const PlanRequest request = kind(random);
        const auto [judgement, fault] = judgePlanning(random, request, kind == atTheEdgesOfScale, verdict);
        if (judgement == Judgement::Refused)
            ++verdict.refused;
        else if (judgement == Judgement::Faulty)
            verdict.failures.push_back(fault + ": " + describe(request));
    }
    return verdict;
}

}  // namespace qor::test
