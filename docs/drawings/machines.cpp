// qormachines FOLDER: draws the machine geometries of the kinematic transforms, both of LiftTilt's, into FOLDER, as
// NAME.dat (the links) and NAME.labels (gnuplot labels for the axes), for machines.gp to plot.
//
// Every point comes from the transform itself: a joint of a serial chain is the tool point of the same machine with
// the links beyond that joint made 0 long. A second branch is what the transform's inverse gives for the same pose in
// another configuration. Before a machine is written, the drawing is checked: each rigid link keeps its length in
// both poses, and the inverse gives back the axes that were drawn. A failed check ends the program with status 1, so
// that a picture that no longer tells the truth cannot be made.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

struct Point {
    double x = 0, y = 0, z = 0;
};

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

using Values = std::vector<double>;
using Polyline = std::vector<Point>;

struct Label {
    Point at;
    std::string text;
};

// A link that must keep its length: from point `from` to point `to` of one pose's chain.
struct Rigid {
    size_t from, to;
    double length;
};

struct Drawing {
    std::vector<Polyline> poses;     // the zero pose first
    std::vector<Polyline> branches;  // other axis positions for the second pose, or another assembly
    std::vector<Polyline> fixtures;  // what does not move: lifts, rails, the base
    std::vector<Label> labels;
    std::string firstPose = "all axes at 0";
    std::string otherTitle = "the same tool point on another branch";  // of `branches`; empty where there are none
    std::string failure;                                               // empty while the drawing is true
};

Coordinates coordinatesOf(const Values& values) {
    Coordinates coordinates{};
    for (size_t i = 0; i < values.size(); ++i)
        coordinates[i].value = values[i];
    return coordinates;
}

Values valuesOf(const Coordinates& coordinates, int n) {
    Values values;
    for (int i = 0; i < n; ++i)
        values.push_back(coordinates[i].value);
    return values;
}

// The machine coordinates of the axes, with the memory that the transform leaves.
Values machineOf(const Model& model, const Values& parameters, const Values& axes, Memory& memory) {
    Result out;
    memory.axes = {};
    std::copy(axes.begin(), axes.end(), memory.axes.begin());
    if (isError(model.toMachine(parameters, Order::Position, memory, coordinatesOf(axes), out)))
        return {};
    return valuesOf(out.coordinates, model.n);
}

Point pointOf(const Values& machine) {
    return machine.size() >= 3 ? Point{machine[0], machine[1], machine[2]} : Point{NAN, NAN, NAN};
}

Point toolPoint(const Model& model, const Values& parameters, const Values& axes) {
    Memory memory;
    return pointOf(machineOf(model, parameters, axes, memory));
}

// The chain's joints from the base out: the tool point with the parameters of each entry, for the same axes.
Polyline chainOf(const Model& model, const std::vector<Values>& truncated, const Values& axes) {
    Polyline chain;
    for (const Values& parameters : truncated)
        chain.push_back(toolPoint(model, parameters, axes));
    return chain;
}

void check(Drawing& drawing, bool holds, const std::string& what) {
    if (!holds && drawing.failure.empty())
        drawing.failure = what;
}

void checkRigid(Drawing& drawing, const Polyline& chain, const std::vector<Rigid>& links) {
    for (const Rigid& link : links)
        check(drawing, std::abs(distance(chain[link.from], chain[link.to]) - link.length) < 1e-9 * (1 + link.length),
              "a link changes its length");
}

bool sameAxes(const Values& a, const Values& b, double tolerance) {
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) < tolerance))
            return false;
    return true;
}

// The axes that the inverse gives for a pose, remembering what toMachine left; empty where it refuses.
Values axesOf(const Model& model, const Values& parameters, const Values& machine, Memory memory) {
    Result out;
    if (isError(model.toAxes(parameters, Order::Position, memory, coordinatesOf(machine), out)))
        return {};
    return valuesOf(out.coordinates, model.n);
}

void checkRoundTrip(Drawing& drawing, const Model& model, const Values& parameters, const Values& axes) {
    Memory memory;
    const Values machine = machineOf(model, parameters, axes, memory);
    const Values back = machine.empty() ? Values{} : axesOf(model, parameters, machine, memory);
    check(drawing, back.size() == axes.size() && sameAxes(back, axes, 1e-9), "the inverse misses the axes drawn");
}

// The axes of the other configurations that reach the same pose, each only once.
std::vector<Values> otherBranches(const Model& model, const Values& parameters, const Values& axes,
                                  int configurations) {
    Memory memory;
    const Values machine = machineOf(model, parameters, axes, memory);
    std::vector<Values> found = {axes};
    for (int configuration = 0; configuration < configurations; ++configuration) {
        Memory other = memory;
        other.configuration = configuration;
        const Values branch = axesOf(model, parameters, machine, other);
        const bool isNew =
            std::ranges::none_of(found, [&](const Values& known) { return sameAxes(known, branch, 1e-6); });
        if (!branch.empty() && isNew && sameAxes(machineOf(model, parameters, branch, other), machine, 1e-9))
            found.push_back(branch);
    }
    found.erase(found.begin());
    return found;
}

// Of the branches, those whose links lie elsewhere than the pose's own; a turn of a wrist alone would not show.
std::vector<Polyline> visibleBranches(const Polyline& pose, const std::vector<Polyline>& branches) {
    std::vector<Polyline> visible;
    for (const Polyline& branch : branches) {
        bool differs = false;
        for (size_t i = 0; i < pose.size() && i < branch.size(); ++i)
            differs = differs || distance(pose[i], branch[i]) > 1e-6;
        const bool isNew = std::ranges::none_of(visible, [&](const Polyline& known) {
            return std::ranges::equal(known, branch, [](Point a, Point b) { return distance(a, b) < 1e-6; });
        });
        if (differs && isNew)
            visible.push_back(branch);
    }
    return visible;
}

// A serial chain: parameters with the lengths from `lengthIndex[i]` on set to 0 give joint i + 1.
std::vector<Values> truncations(const Values& parameters, const std::vector<size_t>& lengthIndex) {
    std::vector<Values> truncated;
    for (size_t cut = 0; cut <= lengthIndex.size(); ++cut) {
        Values shorter = parameters;
        for (size_t i = cut; i < lengthIndex.size(); ++i)
            shorter[lengthIndex[i]] = 0;
        truncated.push_back(shorter);
    }
    return truncated;
}

void labelJoints(Drawing& drawing, const Polyline& chain, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size() && i < chain.size(); ++i)
        if (!names[i].empty())
            drawing.labels.push_back({chain[i], names[i]});
}

// LiftTilt, variant 1: a lift (axis 0) carries a three-link arm in the x-y plane.
Drawing liftTilt() {
    // Variant, Base, Length1..3, AngleOffset, units per turn of axes and tool, then masses and centres, all 0.
    Values parameters = {1, 100, 300, 250, 100, 0, 360, 360};
    parameters.resize(18, 0.0);
    const std::vector<size_t> lengths = {2, 3, 4};
    const auto truncated = truncations(parameters, lengths);
    const Values zero = {0, 0, 0, 0};
    const Values second = {50, 40, -70, -45};  // z, then the joints in degrees

    Drawing drawing;
    Polyline base = {{0, 0, 0}};
    for (const Values& axes : {zero, second}) {
        Polyline chain = chainOf(kPlanarArm, truncated, axes);
        chain.insert(chain.begin(), base.front());
        checkRigid(drawing, chain, {{1, 2, 300}, {2, 3, 250}, {3, 4, 100}});
        checkRoundTrip(drawing, kPlanarArm, parameters, axes);
        drawing.poses.push_back(chain);
    }
    std::vector<Polyline> branches;
    for (const Values& branch : otherBranches(kPlanarArm, parameters, second, 2)) {
        Polyline chain = chainOf(kPlanarArm, truncated, branch);
        chain.insert(chain.begin(), base.front());
        branches.push_back(chain);
    }
    drawing.branches = visibleBranches(drawing.poses[1], branches);
    labelJoints(drawing, drawing.poses[0], {"", "axis 1", "axis 2", "axis 3", "tool point"});
    labelJoints(drawing, drawing.poses[1], {"", "axis 1", "axis 2", "axis 3", "tool point"});
    drawing.labels.push_back({{0, 0, 0}, "axis 0 lifts the arm along z"});
    return drawing;
}

// The drawing's own rotation Rx(alpha) Ry(beta) Rz(gamma) of a point, the angles in degrees.
Point rotated(const Values& degrees, Point p) {
    const auto turn = [](double& a, double& b, double angle) {
        const double c = std::cos(angle * std::numbers::pi / 180);
        const double s = std::sin(angle * std::numbers::pi / 180);
        const double turnedA = c * a - s * b;
        b = s * a + c * b;
        a = turnedA;
    };
    turn(p.x, p.y, degrees[2]);
    turn(p.z, p.x, degrees[1]);
    turn(p.y, p.z, degrees[0]);
    return p;
}

// LiftTilt, variant 2: three lifts (axes 0 to 2) carry a platform through legs of fixed length; it turns about a
// ball joint. The corners are laid out as the page says: equilateral triangles, corner i of the platform at
// 60 + 120 i degrees, its lift at the base's corner one place before. Only the lifts' heights come from the
// transform, so a leg that does not keep its length shows a drawing that differs from the transform's machine.
Drawing liftTiltPlatform() {
    constexpr double kBaseSide = 500, kPlatformSide = 200, kLeg = 450, kCentreHeight = 600;
    Values parameters = {2, kBaseSide, kPlatformSide, kLeg, kCentreHeight, 0, 360, 360};
    parameters.resize(18, 0.0);
    const auto corner = [](double side, int i) {
        const double angle = (60 + 120 * i) * std::numbers::pi / 180;
        return Point{side / std::sqrt(3.0) * std::cos(angle), side / std::sqrt(3.0) * std::sin(angle), 0};
    };
    const Point centre = {0, 0, kCentreHeight};
    Drawing drawing;
    drawing.firstPose = "all angles at 0";
    for (const Values& angles : {Values{0, 0, 0}, Values{12, -10, 25}}) {
        Memory memory;
        const Values lifts = axesOf(kTiltPlatform, parameters, angles, memory);
        check(drawing, lifts.size() == 3, "the lifts cannot reach a pose");
        if (lifts.size() != 3)
            return drawing;
        checkRoundTrip(drawing, kTiltPlatform, parameters, lifts);
        Polyline platform;
        Polyline legs;
        for (int i = 0; i < 3; ++i) {
            const Point p = rotated(angles, corner(kPlatformSide, i));
            const Point top = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
            const Point base = corner(kBaseSide, (i + 2) % 3);
            const Point carriage = {base.x, base.y, lifts[i]};
            platform.push_back(top);
            legs.insert(legs.end(), {{NAN, NAN, NAN}, carriage, top});
            check(drawing, std::abs(distance(carriage, top) - kLeg) < 1e-9 * kLeg, "a leg changes its length");
            drawing.labels.push_back({carriage, "axis " + std::to_string(i)});
        }
        platform.push_back(platform.front());
        platform.insert(platform.end(), {{NAN, NAN, NAN}, centre});
        platform.insert(platform.end(), legs.begin(), legs.end());
        checkRigid(drawing, platform, {{0, 1, kPlatformSide}, {1, 2, kPlatformSide}, {2, 0, kPlatformSide}});
        drawing.poses.push_back(platform);
    }
    drawing.otherTitle = "";
    Polyline base;
    for (int i = 0; i < 3; ++i) {
        const Point foot = corner(kBaseSide, i);
        drawing.fixtures.push_back({foot, {foot.x, foot.y, kCentreHeight}});  // a lift's rail
        base.push_back(foot);
    }
    base.push_back(base.front());
    drawing.fixtures.push_back(base);
    drawing.fixtures.push_back({{0, 0, 0}, centre});
    drawing.labels.push_back({centre, "the ball joint"});
    return drawing;
}

// TeleBoom: slew (axis 0) about z, lean (1) of the boom, telescope (2), pitch of the tool (3).
Drawing teleBoom() {
    const Values parameters = {150, 200, 0, 50, 0, 0};
    const Values toolless = {150, 0, 0, 0, 0, 0};
    const Values hub = {0, 0, 0, 0, 0, 0};
    const Values zero = {0, 0, 600, 0};
    const Values second = {0.8, 0.6, 900, 0.9};
    Drawing drawing;
    for (const Values& axes : {zero, second}) {
        Values retracted = axes;
        retracted[2] = 0;
        const Polyline chain = {toolPoint(kTeleBoom, hub, retracted), toolPoint(kTeleBoom, toolless, retracted),
                                toolPoint(kTeleBoom, toolless, axes), toolPoint(kTeleBoom, parameters, axes)};
        checkRigid(drawing, chain, {{0, 1, 150}, {1, 2, axes[2]}});
        checkRoundTrip(drawing, kTeleBoom, parameters, axes);
        drawing.poses.push_back(chain);
        labelJoints(drawing, chain, {"axis 0 (slew)", "axis 1 (lean)", "axis 3 (pitch)", "tool point"});
        drawing.labels.push_back(
            {{(chain[1].x + chain[2].x) / 2, (chain[1].y + chain[2].y) / 2, (chain[1].z + chain[2].z) / 2},
             "axis 2 (telescope)"});
    }
    drawing.fixtures.push_back({{0, 0, 0}, {0, 0, 700}});
    return drawing;
}

// Arm: base, shoulder, elbow, forearm roll, wrist bend, tool roll.
Drawing arm() {
    const Values parameters = {400, 450, 400, 120, 360, 360};
    const std::vector<size_t> lengths = {1, 2, 3};
    Values shoulderOnly = parameters;
    shoulderOnly[0] = 0;
    shoulderOnly[1] = shoulderOnly[2] = shoulderOnly[3] = 0;
    auto truncated = truncations(parameters, lengths);
    truncated.insert(truncated.begin(), shoulderOnly);
    const Values zero = {0, 0, 0, 0, 0, 0};
    const Values second = {35, -30, 40, 30, 50, 0};
    Drawing drawing;
    const std::vector<std::string> names = {"axis 0", "axis 1", "axis 2", "axes 3, 4, 5", "tool point"};
    for (const Values& axes : {zero, second}) {
        const Polyline chain = chainOf(kArm, truncated, axes);
        checkRigid(drawing, chain, {{0, 1, 400}, {1, 2, 450}, {2, 3, 400}, {3, 4, 120}});
        checkRoundTrip(drawing, kArm, parameters, axes);
        drawing.poses.push_back(chain);
        labelJoints(drawing, chain, names);
    }
    std::vector<Polyline> branches;
    for (const Values& branch : otherBranches(kArm, parameters, second, 8))
        branches.push_back(chainOf(kArm, truncated, branch));
    drawing.branches = visibleBranches(drawing.poses[1], branches);
    return drawing;
}

// Cable: three cables from anchors in the plane z = 0 hold a point; variant 2 hangs it below.
Drawing cable() {
    const Values parameters = {1, 800, 700, 600, 0, 0, 0};
    Values below = parameters;
    below[0] = 2;
    const Point anchors[] = {{std::sqrt(700.0 * 700 - 600 * 600), 600, 0}, {800, 0, 0}, {0, 0, 0}};
    Drawing drawing;
    drawing.firstPose = "a pose";  // a cable 0 long holds nothing
    const Values points[] = {{300, 200, 500}, {500, 350, 300}};
    for (const Values& point : points) {
        Memory memory;
        const Values axes = axesOf(kCableAbove, parameters, point, memory);
        check(drawing, !axes.empty(), "a cable's point is out of reach");
        if (axes.empty())
            return drawing;
        const Point held = toolPoint(kCableAbove, parameters, axes);
        check(drawing, distance(held, pointOf(point)) < 1e-9, "the point misses the one asked for");
        Polyline cables;
        for (int i = 0; i < 3; ++i) {
            cables.insert(cables.end(), {anchors[i], held, {NAN, NAN, NAN}});
            check(drawing, std::abs(distance(anchors[i], held) - axes[i]) < 1e-9, "a cable is not its axis long");
        }
        drawing.poses.push_back(cables);
        Values wound = axes;  // the same lengths, as variant 2 counts them
        for (double& axis : wound)
            axis = -axis;
        const Point hung = toolPoint(kCableBelow, below, wound);
        Polyline mirrored;
        for (const Point& anchor : anchors)
            mirrored.insert(mirrored.end(), {anchor, hung, {NAN, NAN, NAN}});
        drawing.branches.push_back(mirrored);
    }
    for (int i = 0; i < 3; ++i)
        drawing.labels.push_back({anchors[i], "anchor " + std::to_string(i) + ", axis " + std::to_string(i)});
    drawing.fixtures.push_back({anchors[0], anchors[1], anchors[2], anchors[0]});
    return drawing;
}

// 2Dpara: two motors on the x axis (axes 0 and 1), a common joint, and a tool that swings about it (axis 3).
Drawing fiveBar() {
    constexpr double kMotorDistance = 200, kProximal = 150, kDistal = 250, kTool = 60;
    Values parameters = {kMotorDistance, kProximal, kDistal, kTool, 360, 0};
    const auto elbow = [&](int motor, double degrees) {
        const double angle = degrees * std::numbers::pi / 180;
        return Point{(motor == 0 ? -0.5 : 0.5) * kMotorDistance + kProximal * std::cos(angle),
                     kProximal * std::sin(angle), 0};
    };
    const Values zero = {0, 0, 0, 0};
    const Values second = {-30, -60, 0, 90};
    // The assembly: the branch bits with which the inverse finds the axes of both poses.
    for (int branches = 0; branches < 8; ++branches) {
        parameters[5] = branches;
        Drawing trial;
        for (const Values& axes : {zero, second})
            checkRoundTrip(trial, kFiveBar, parameters, axes);
        if (trial.failure.empty())
            break;
    }
    Drawing drawing;
    const auto linkage = [&](const Values& params, const Values& axes) {
        Values jointOnly = params;
        jointOnly[3] = 0;
        const Point motors[] = {{-0.5 * kMotorDistance, 0, 0}, {0.5 * kMotorDistance, 0, 0}};
        const Point joint = toolPoint(kFiveBar, jointOnly, axes);
        return Polyline{motors[0], elbow(0, axes[0]), joint, elbow(1, axes[1]),
                        motors[1], {NAN, NAN, NAN},   joint, toolPoint(kFiveBar, params, axes)};
    };
    for (const Values& axes : {zero, second}) {
        const Polyline chain = linkage(parameters, axes);
        checkRigid(drawing, chain,
                   {{0, 1, kProximal}, {1, 2, kDistal}, {2, 3, kDistal}, {3, 4, kProximal}, {6, 7, kTool}});
        checkRoundTrip(drawing, kFiveBar, parameters, axes);
        drawing.poses.push_back(chain);
        labelJoints(drawing, chain, {"axis 0", "", "", "", "axis 1", "", "axis 3", "tool point"});
    }
    Values otherAssembly = parameters;
    otherAssembly[5] = toInt(parameters[5]) ^ 1;  // the joint on the other side of the line between the elbows
    drawing.branches.push_back(linkage(otherAssembly, second));
    drawing.fixtures.push_back({{-0.5 * kMotorDistance, 0, 0}, {0.5 * kMotorDistance, 0, 0}});
    return drawing;
}

// gnuplot's blocks, which two blank lines part; a blank line parts the lines of a block, and a block without any
// holds one undefined point, so that the blocks after it keep their numbers.
void writeBlock(FILE* file, const std::vector<Polyline>& lines) {
    if (lines.empty())
        std::fprintf(file, "NaN NaN NaN\n");
    for (const Polyline& line : lines) {
        for (const Point& point : line)
            if (std::isnan(point.x))
                std::fprintf(file, "\n");
            else
                std::fprintf(file, "%.9g %.9g %.9g\n", point.x, point.y, point.z);
        std::fprintf(file, "\n");
    }
    std::fprintf(file, "\n\n");
}

bool write(const std::string& folder, const char* name, const Drawing& drawing) {
    if (!drawing.failure.empty()) {
        std::fprintf(stderr, "qormachines: %s: %s\n", name, drawing.failure.c_str());
        return false;
    }
    const std::string base = folder + '/' + name;
    FILE* data = std::fopen((base + ".dat").c_str(), "w");
    FILE* labels = std::fopen((base + ".labels").c_str(), "w");
    if (!data || !labels) {
        std::fprintf(stderr, "qormachines: cannot write %s.dat and .labels\n", base.c_str());
        return false;
    }
    // Blocks 0 and 1 the poses, 2 the other branches, 3 the fixtures; an empty block holds one blank point.
    writeBlock(data, {drawing.poses[0]});
    writeBlock(data, {drawing.poses[1]});
    writeBlock(data, drawing.branches);
    writeBlock(data, drawing.fixtures);
    std::fprintf(labels, "firstPose = \"%s\"\notherTitle = \"%s\"\n", drawing.firstPose.c_str(),
                 drawing.otherTitle.c_str());
    for (size_t i = 0; i < drawing.labels.size(); ++i) {
        const Label& label = drawing.labels[i];
        std::fprintf(labels, "set label %zu \"%s\" at %.9g, %.9g, %.9g offset 0.8, 0.4 front\n", i + 1,
                     label.text.c_str(), label.at.x, label.at.y, label.at.z);
    }
    return std::fclose(data) == 0 && std::fclose(labels) == 0;
}

}  // namespace
}  // namespace qor::kin

int main(int argc, char** argv) {
    using namespace qor::kin;
    const std::string folder = argc > 1 ? argv[1] : ".";
    bool written = write(folder, "liftTilt", liftTilt());
    written = write(folder, "liftTiltPlatform", liftTiltPlatform()) && written;
    written = write(folder, "teleBoom", teleBoom()) && written;
    written = write(folder, "arm", arm()) && written;
    written = write(folder, "cable", cable()) && written;
    written = write(folder, "fiveBar", fiveBar()) && written;
    return written ? 0 : 1;
}
