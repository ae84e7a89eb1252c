// Lines and arcs in the XY plane, and where a cutter that runs beside one passes on to the next. Every z here is 0.
#pragma once

#include <optional>

#include "blocks/MC_COORD/geometry/vector3.hpp"

namespace qor::gcode {

struct Element {
    Vector3 start;
    Vector3 end;
    double length = 0;
    double turn = 0;  // 1 counterclockwise, -1 clockwise, 0 for a line
    Vector3 centre;
    double radius = 0;  // at the start
};

Element lineElement(const Vector3& start, const Vector3& end);

// An arc that ends where it starts is a full circle.
Element arcElement(const Vector3& start, const Vector3& end, const Vector3& centre, double turn);

// A programmed element with the path of the cutter's centre beside it.
struct Cut {
    Element programmed;
    double offset = 0;  // to the left; negative to the right
    Element path;
};

// Nothing when the cutter does not fit into the arc.
std::optional<Cut> cutAlong(const Element& programmed, double offset);

// A place on a path is the distance along it from its start.
struct Corner {
    Vector3 exit;  // where the cutter leaves the current path
    double exitPlace = 0;
    double entryPlace = 0;  // where it enters the next one
    bool hasArc = false;    // it gets there by rolling round the programmed corner
};

// The cutter has entered the current path at `entered`. Nothing when the contour is too narrow for it.
std::optional<Corner> cornerBetween(const Cut& current, double entered, const Cut& next);

// The cutter comes along the programmed element itself. Nothing when that is an arc which misses the next path.
std::optional<Corner> leadIn(const Element& programmed, const Cut& next);

}  // namespace qor::gcode
