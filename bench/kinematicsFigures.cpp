// The kinematic transforms: one call with position, velocity and acceleration, in the slower of its two directions.
#include <algorithm>

#include "bench/figure.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"

namespace qor::bench {
namespace {

double nanosecondsPerCall(const test::Machine& machine) {
    constexpr int kCalls = 5000;
    const int n = machine.model->n;
    std::vector<double> axes = machine.axes;
    while (std::ssize(axes) < 4 * n)
        axes.push_back(0.1 * static_cast<double>(axes.size()));
    std::vector<double> pose(axes.size());
    std::vector<double> result(axes.size());
    kin::Memory memory;
    const auto timeOf = [&](KinRequest request, const double* in, double* out) {
        return nanosecondsOf([&] {
            for (int call = 0; call < kCalls; ++call)
                kin::transform(*machine.model, machine.parameters, memory, request, n, n, in, out);
        });
    };
    const double toMachine = timeOf(MCC_KIN_A2M_ACC, axes.data(), pose.data());
    return std::max(toMachine, timeOf(MCC_KIN_M2A_ACC, pose.data(), result.data())) / kCalls;
}

Figure figureOf(const char* name, double atMost, const test::Machine& machine) {
    return {name, atMost, "ns a call", [machine] { return nanosecondsPerCall(machine); }};
}

const Figure figures[] = {
    figureOf("kinematics: Arm", 2000, test::arm()),
    figureOf("kinematics: LiftTilt, planar arm", 500, test::planarArm()),
    figureOf("kinematics: LiftTilt, platform", 500, test::tiltPlatform()),
    figureOf("kinematics: TeleBoom", 500, test::teleBoom()),
    figureOf("kinematics: Cable", 500, test::cableBelow()),
    figureOf("kinematics: 2Dpara", 500, test::fiveBar()),
};

}  // namespace
}  // namespace qor::bench
