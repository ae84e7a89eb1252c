// Axes groups in test models: an enabled group with its axes, and commands chained behind it.
//
//     GroupModel model(2.0);
//     model.line("move", model.from(0.1), {30, 40});
//     const GroupLog log = model.run();
#pragma once

#include "tests/support/axis.hpp"

namespace qor::test {

enum System { Acs = 1, Mcs, Pcs };
enum Buffer { Aborts = 1, Queues, BlendsLow, BlendsHigh, BlendsPrevious, BlendsNext };
enum Transition { HandOver = 1, CornerDistance = 3, CornerDeviation = 4 };
enum ArcMode { ThroughBorder = 1, AboutCentre, WithRadius };
enum GroupPhase { GroupDisabled, GroupStandby, GroupMoving = 6, GroupStopping, GroupErrorStop };

// The group's limits are velocity 100 and acceleration 400. Its axes are those of axisParams(), but with limits of
// 400 and 4000, so that a sum of motions trips none.
struct GroupSetup {
    int axes = 2;
    int nLinear = 2;
    Row start = {};  // 0 where it is missing
    Params groupChanges = {};
    Params axisChanges = {};
    std::vector<Params> eachAxisChanges = {};  // after axisChanges, for the axes in their order
    Value firstAxisFault = 0;
    bool groupFirst = false;  // it runs before its axes
    Value enable = 1;         // Execute of the blocks that add the axes and enable the group
};

// The values of a move beside its points.
struct How {
    double velocity = 50;
    double acceleration = 200;
    double jerk = 0;
    int system = Mcs;
    int buffer = Queues;
    int transition = 0;
    double parameter = 0;
    bool superimposed = false;
    bool relative = false;
    bool ports = false;  // the MC_ block in place of its MCK_ twin
};

struct Arc {
    double mode;
    Row aux;
    Row end;
    double choice = 1;
};

struct SplinePath {
    Rows points;
    Row knots = {};    // evenly spaced unless given
    Row weights = {};  // 1 unless given
    double totalTime = 2;
    double rampTime = 0.5;
    Rows law = {{0}, {0}, {0}, {10}, {-15}, {6}};
    Row lawTimes = {0, 2};
};

Row evenKnots(size_t points);

struct GroupLog : Log {
    std::vector<Motion> axes;

    Row position(size_t k) const;
    Row velocity(size_t k) const;
    Row end() const { return position(size() - 1); }
    double speed(size_t k) const;
    Status status(const std::string& block) const { return statusOf(*this, block); }
    size_t doneAt(const std::string& block) const { return firstSet(output(block, 1)); }
    double codeOf(const std::string& block) const { return output(block, 6).back(); }
    const Column& groupState() const { return (*this)["group:2"]; }
    const Column& groupError() const { return (*this)["group:3"]; }
    Row array(const std::string& signal, size_t k) const;  // one value for each axis, of what logArray asked for
};

// The blocks are "group", "axis0", "add0", ... and "enable". Group output 1 is logged.
struct GroupModel : Model {
    explicit GroupModel(double stop, const GroupSetup& setup = {}, double step = kStep);

    // For a caller that adds the axes and the group itself, and sets `reference`.
    explicit GroupModel(const Model& model) : Model(model), axisCount(0) {}

    // Each of these adds a block at the end of the chain.
    void chain(const std::string& name, const std::string& type, Inputs inputs, Params params = {});
    void line(const std::string& name, const Value& execute, const Row& target, const How& how = {});
    void direct(const std::string& name, const Value& execute, const Row& target, const How& how = {});
    void arc(const std::string& name, const Value& execute, const Arc& arc, const How& how = {});
    void path(const std::string& name, const Value& execute, const SplinePath& path, const How& how = {});
    void groupStop(const std::string& name, const Value& execute, double deceleration = 0, double jerk = 0);
    void groupHalt(const std::string& name, const Value& execute, double deceleration = 0, double jerk = 0);
    void setPosition(const std::string& name, const Value& execute, const Row& position, int system,
                     bool relative = false);

    // An array signal.
    std::string array(const Row& values);

    GroupLog run() const;

    int axisCount;
    std::string reference;  // at the end of the chain
};

double norm(const Row& vector);
double distance(const Row& a, const Row& b);

}  // namespace qor::test
