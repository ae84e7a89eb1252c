// Judges a plan by integrating it, inside its segments too.
#include "tests/MC_SINGLE/trajectory/planJudge.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tests/support/files.hpp"

namespace qor::test {
namespace {

using Real = long double;

constexpr Real kTolerance = 1e-6L;
constexpr Real kMargin = 1 + kTolerance;
constexpr Real kRounding = 1e-13L;  // of a plan's largest speed times its duration

// One segment of a plan: position s, velocity v and acceleration a at its start, and the jerk j.
struct Segment {
    Real startTime, duration, s, v, a, j;

    Real position(Real t) const { return s + v * t + a * t * t / 2 + j * t * t * t / 6; }
    Real velocity(Real t) const { return v + a * t + j * t * t / 2; }
    Real acceleration(Real t) const { return a + j * t; }
};

// The ends of the segment and the times between them at which the velocity or the acceleration passes 0.
std::vector<Real> cutsOf(const Segment& segment) {
    std::vector<Real> cuts{0, segment.duration};
    // Both comparisons fail for NaN, and an infinite time is not inside the segment, so the
    // divisions by zero and the root of a negative number below need no checks of their own.
    const auto cut = [&](Real time) {
        if (time > 0 && time < segment.duration)
            cuts.push_back(time);
    };
    // The velocity is 0 where j * t * t / 2 + a * t + v = 0. The root is NaN if that never
    // happens.
    const Real root = std::sqrt(segment.a * segment.a - 2 * segment.j * segment.v);
    // Adding the root with the sign of a avoids cancellation. For v 1, a -10 and j 20 the root is
    // 7.746 and this is 17.746, which gives the times 0.887 and 0.113.
    const Real larger = -(segment.a + std::copysign(root, segment.a));
    cut(-segment.a / segment.j);
    cut(larger / segment.j);
    // Without jerk this is -v / a, the one time left to find.
    cut(2 * segment.v / larger);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// Taking an acceleration a to 0 at full jerk still changes the velocity by a * |a| / (2 * jmax).
// Starting at velocity 5 with a 4 and jmax 20 thus leads to 5.4, even if vmax is 5. At the end the
// ramp is followed backwards, hence the minus.
Real speedBoundOf(const PlanRequest& request) {
    const auto& [start, end, limits, known] = request;
    const auto gain = [jmax = limits.jmax](double a) { return jmax > 0 ? a * std::abs(a) / (2 * jmax) : 0; };
    return kMargin * std::max({limits.vmax, std::abs(start.velocity), std::abs(end.velocity),
                               std::abs(start.velocity + gain(start.acceleration)),
                               std::abs(end.velocity - gain(end.acceleration))});
}

// Between two cuts neither the velocity nor the acceleration changes sign, so both are largest in
// size at the cuts and checking there covers the whole piece.
std::string faultOf(const PlanRequest& request, const Segment& segment, Real total) {
    const MoveLimits& limits = request.limits;
    const std::vector<Real> cuts = cutsOf(segment);
    for (std::size_t piece = 0; piece + 1 < cuts.size(); ++piece) {
        // The velocity may be 0 at a cut, so the middle of the piece tells its direction.
        const Real velocity = segment.velocity((cuts[piece] + cuts[piece + 1]) / 2);
        for (const Real time : {cuts[piece], cuts[piece + 1]}) {
            if (std::abs(segment.velocity(time)) > speedBoundOf(request))
                return "too fast";
            const Real acceleration = segment.acceleration(time);
            // Near standstill the direction is only rounding, so the larger limit applies.
            // Otherwise amax holds for speeding up and dmax for braking.
            const Real limit = std::abs(velocity) <= kTolerance * limits.vmax ? std::max(limits.amax, limits.dmax)
                               : velocity * acceleration > 0                  ? limits.amax
                                                                              : limits.dmax;
            const Real now = segment.startTime + time;
            // The excuse fades at full jerk from the start, and grows likewise towards the end.
            // With a start acceleration of 7 and jmax 20, 5 is excused after 0.1 s. With jmax 0 it
            // does not fade.
            const Real excused = std::max(std::abs(request.start.acceleration) - limits.jmax * now,
                                          std::abs(request.end.acceleration) - limits.jmax * (total - now));
            if (std::abs(acceleration) > kMargin * std::max(limit, excused))
                return "too much acceleration";
        }
    }
    return "";
}

}  // namespace

// Only durations and accelerations are taken from the plan for the integration; the first fault
// found is returned.
std::string faultOf(const PlanRequest& request, const BreakpointPlan& plan) {
    const auto& [start, end, limits, known] = request;
    if (plan.count == 0)
        return "no plan";
    const Real total = plan.back().time;
    // Accelerations are rounded, so over a very short ramp their difference can exceed jmax *
    // duration by rounding alone.
    const Real jerkRounding = 1e-12L * std::max({limits.amax, limits.dmax, std::abs(start.acceleration)});
    if (limits.jmax > 0 && std::abs(plan[0].acceleration - start.acceleration) > kTolerance * limits.amax)
        return "the acceleration jumps at the start";

    // A segment of no duration, whose end is the start of the move, so the loop can always
    // continue from the end of the last segment.
    Segment segment{0, 0, start.position, start.velocity, 0, 0};
    Real fastest = std::abs(Real{start.velocity});
    for (int index = 1; index < plan.count; ++index) {
        const Real duration = plan[index].duration;
        const Real change = Real{plan[index].acceleration} - plan[index - 1].acceleration;
        // The negated comparison also catches a duration that is NaN.
        if (!(duration >= 0) || std::abs(plan[index].time - plan[index - 1].time - duration) > 1e-15L * total)
            return "inconsistent times";
        if (limits.jmax > 0 && std::abs(change) > kMargin * limits.jmax * duration + jerkRounding)
            return "too much jerk";
        // A step of the acceleration moves nothing and would divide by 0 below. The next segment
        // takes the new acceleration from its own first breakpoint.
        if (duration == 0)
            continue;
        // The new values are all computed from the old segment before it is overwritten.
        segment = {plan[index - 1].time,
                   duration,
                   segment.position(segment.duration),
                   segment.velocity(segment.duration),
                   plan[index - 1].acceleration,
                   change / duration};
        if (std::string fault = faultOf(request, segment, total); !fault.empty())
            return fault;
        fastest = std::max(fastest, std::abs(segment.velocity(segment.duration)));
    }

    // At the very edge of the tolerance the plan's rounding in doubles decides; it grows with the way covered.
    const Real rounding = kRounding * fastest * total;
    // Negated so that a position that became NaN counts as a miss.
    if (!(std::abs(segment.position(segment.duration) - end.position) <= kTolerance * limits.range + rounding))
        return "misses the position";
    if (std::abs(segment.velocity(segment.duration) - end.velocity) > kTolerance * limits.vmax)
        return "misses the velocity";
    if (std::abs(plan.back().acceleration - end.acceleration) > kTolerance * limits.amax)
        return "misses the acceleration";
    // The time is judged last, and only if a known duration was given.
    return known > 0 && total > kMargin * known ? "takes " + std::to_string(total / known) + " times too long" : "";
}

std::string describe(const PlanRequest& request) {
    const auto& [start, end, limits, known] = request;
    std::ostringstream text;
    // 17 significant digits are enough to read back the same double.
    text.precision(17);
    for (const KinematicState& state : {start, end})
        text << '{' << state.position << ", " << state.velocity << ", " << state.acceleration << "}, ";
    text << '{' << limits.range << ", " << limits.vmax << ", " << limits.amax << ", " << limits.dmax << ", "
         << limits.jmax << ", " << limits.dt << "}, " << known;
    return text.str();
}

std::vector<PlanRequest> requestsWithOptimalDurations() {
    std::istringstream file(readFile(sourceFile("tests/MC_SINGLE/trajectory/data/optimal_durations.csv")));
    std::vector<PlanRequest> requests;
    std::string line;
    // The first line is skipped, as it holds no request.
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        PlanRequest& request = requests.emplace_back();
        MoveLimits& limits = request.limits;
        // The order here is the order of the columns.
        std::istringstream(line) >> request.end.position >> request.start.velocity >> request.start.acceleration >>
            request.end.velocity >> request.end.acceleration >> limits.vmax >> limits.amax >> limits.jmax >>
            request.knownDuration;
        // The file gives one limit for both directions.
        limits.dmax = limits.amax;
        // For vmax 2 and 5 s the range is 0.01, so faultOf allows a miss of about 1e-8.
        limits.range = 1e-3 * limits.vmax * request.knownDuration;  // a tolerance that leaves no short cut
        limits.dt = 1e-3;
    }
    return requests;
}

}  // namespace qor::test
