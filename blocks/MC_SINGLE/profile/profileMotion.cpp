// Interpolation, scaling and integration of a profile table.
#include "blocks/MC_SINGLE/profile/profileMotion.hpp"

#include <algorithm>

#include "blocks/MC_SINGLE/trajectory/cubic.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// A point in the table's own time.
struct Place {
    int interval;
    double sinceIntervalStart;
    double time;
};

// Listed times are searched from `firstInterval` on. A time outside the table belongs to the interval at that end.
Place locate(const ProfileTable& table, double time, int firstInterval) {
    const int last = table.intervalCount - 1;
    if (hasListedTimes(table)) {
        int interval = std::min(firstInterval, last);
        while (interval < last && table.times[interval + 1] < time)
            ++interval;
        return {interval, time - table.times[interval], time};
    }
    const double length = intervalLength(table, 0);
    const double elapsed = time - table.times.front();
    const int interval = std::clamp(toInt(elapsed / length), 0, last);
    return {interval, elapsed - interval * length, time};
}

Place endOfInterval(const ProfileTable& table, int interval) {
    return {interval, intervalLength(table, interval), table.times.back()};
}

// Points of velocity or acceleration give no position by themselves.
bool isIntegratedByInterval(const ProfileTable& table) {
    return table.kind != ProfileKind::Position && !hasPolynomials(table);
}

double secantOf(const ProfileTable& table, int interval) {
    return (table.values[interval + 1] - table.values[interval]) / intervalLength(table, interval);
}

// The slope at a point is the mean of the secants on both sides, or the one secant at an end of the table.
KinematicState interpolatePositions(const ProfileTable& table, const Place& place) {
    const int i = place.interval;
    const double secant = secantOf(table, i);
    const double startSlope = i > 0 ? (secantOf(table, i - 1) + secant) / 2 : secant;
    const double endSlope = i + 1 < table.intervalCount ? (secant + secantOf(table, i + 1)) / 2 : secant;
    return evaluateCubic(
        hermiteCubic(table.values[i], startSlope, table.values[i + 1], endSlope, intervalLength(table, i)),
        place.sinceIntervalStart);
}

// The position-like curve of the table and its derivatives, unscaled. An integrated one starts anew in each interval.
KinematicState shapeAt(const ProfileTable& table, const Place& place) {
    const int i = place.interval;
    if (hasPolynomials(table))
        return polynomialAt(table, i, place.sinceIntervalStart / intervalLength(table, i));
    if (table.kind == ProfileKind::Position)
        return interpolatePositions(table, place);
    if (table.kind == ProfileKind::Velocity)
        return advanced({0, table.values[i], secantOf(table, i)}, 0, place.sinceIntervalStart);
    return advanced({0, 0, table.values[i]}, secantOf(table, i), place.sinceIntervalStart);
}

// The profiled quantity is scaled by argumentScale alone; each integral of it gains a factor timeScale.
double positionScaleOf(ProfileKind kind, const ProfileScaling& scaling) {
    switch (kind) {
    case ProfileKind::Position: return scaling.argumentScale;
    case ProfileKind::Velocity: return scaling.argumentScale * scaling.timeScale;
    default: return scaling.argumentScale * square(scaling.timeScale);
    }
}

// The real time for which the cursor's origins have been running at `place`.
double timeSinceOrigin(const ProfileTable& table, const ProfileScaling& scaling, const Place& place) {
    return scaling.timeScale * (isIntegratedByInterval(table) ? place.sinceIntervalStart : place.time);
}

// The scaled curve, on top of the motion that the origins and the offset describe.
KinematicState stateAt(const ProfileTable& table, const ProfileScaling& scaling, const ProfileCursor& cursor,
                       const Place& place) {
    const KinematicState origin = {cursor.positionOrigin,
                                   cursor.velocityOrigin + (table.kind == ProfileKind::Velocity ? scaling.offset : 0),
                                   table.kind == ProfileKind::Acceleration ? scaling.offset : 0};
    const KinematicState beneath = advanced(origin, 0, timeSinceOrigin(table, scaling, place));
    const KinematicState shape = shapeAt(table, place);
    const double positionScale = positionScaleOf(table.kind, scaling);
    const double velocityScale = positionScale / scaling.timeScale;
    return {beneath.position + positionScale * shape.position, beneath.velocity + velocityScale * shape.velocity,
            beneath.acceleration + velocityScale / scaling.timeScale * shape.acceleration};
}

KinematicState advanceTo(const ProfileTable& table, const ProfileScaling& scaling, ProfileCursor& cursor, double time) {
    const Place place = locate(table, time, cursor.intervalIndex);
    for (; isIntegratedByInterval(table) && cursor.intervalIndex < place.interval; ++cursor.intervalIndex) {
        const KinematicState end = stateAt(table, scaling, cursor, endOfInterval(table, cursor.intervalIndex));
        cursor.positionOrigin = end.position;
        if (table.kind == ProfileKind::Acceleration)
            cursor.velocityOrigin = end.velocity;
    }
    cursor.intervalIndex = place.interval;
    return stateAt(table, scaling, cursor, place);
}

}  // namespace

ProfileCursor startProfile(const ProfileTable& table, const ProfileScaling& scaling, double basePosition,
                           double velocity) {
    const Place start = locate(table, 0, 0);
    ProfileCursor cursor = {start.interval};
    if (table.kind == ProfileKind::Acceleration)
        cursor.velocityOrigin = velocity - stateAt(table, scaling, cursor, start).velocity;
    cursor.positionOrigin = table.kind == ProfileKind::Position ? scaling.offset - basePosition
                                                                : -stateAt(table, scaling, cursor, start).position;
    return cursor;
}

KinematicState mcProfile_Evaluate(const ProfileTable& table, const ProfileScaling& scaling, ProfileCursor& cursor,
                                  double time, double stepTime) {
    const double pastEnd = time - durationOf(table, scaling);
    if (pastEnd <= 0)
        return advanceTo(table, scaling, cursor, time / scaling.timeScale);
    // The step that meets the end but for rounding still shows the table's last acceleration.
    const KinematicState end = advanceTo(table, scaling, cursor, table.times.back());
    return {end.position + end.velocity * pastEnd, end.velocity, pastEnd > stepTime / 100 ? 0 : end.acceleration};
}

ProfileEnds mcProfile_GetEndValues(const ProfileTable& table, const ProfileScaling& scaling, double velocity) {
    ProfileCursor cursor = startProfile(table, scaling, 0, velocity);
    ProfileEnds ends;
    ends.start = advanceTo(table, scaling, cursor, 0);
    ends.end = advanceTo(table, scaling, cursor, table.times.back());
    ends.end.position -= ends.start.position;
    ends.start.position = 0;
    if (table.kind == ProfileKind::Position && !hasPolynomials(table))
        ends.end.acceleration = 0;
    return ends;
}

}  // namespace qor
