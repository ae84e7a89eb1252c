// One machine of each geometry, standing in a regular pose. Axis and machine units differ, and no offset is 0.
#pragma once

#include <string>
#include <vector>

#include "blocks/MC_COORD/kinematics/model.hpp"

namespace qor::test {

// Builds ready-made machines for kinematics tests. Each factory fills a Machine by aggregate
// initialization, so the order of the fields matters; tests take the result by value and may alter
// its parameters or axes. allMachines gathers the factories' results, varying the poses, and
// nameOf turns one into a label.
struct Machine {
    std::string name;
    // Not owned: it points to a geometry object that has to outlive each copy of the Machine.
    const kin::Model* model;
    std::string block;
    // Matched to the block's inputs by position, so a value inserted in the middle shifts the
    // meaning of those after it.
    std::vector<double> parameters;
    std::vector<double> axes;
};

inline Machine planarArm(std::vector<double> axes = {5, 20, 70, -30}) {
    return {"planar arm",
            &kin::kPlanarArm,
            "MC_SetKinTransform_LiftTilt",
            {1, 10, 100, 80, 30, 25, 360, 400, 3, 2, 1, 0.5, -40, 4, -30, 3, -10, 2},
            std::move(axes)};
}

// Index 1 is the base (100), 2 the side (80), 3 the leg (150), 4 the height (200), 5 the offset of
// gamma (-20) and 7 the units per turn (360).
inline Machine tiltPlatform() {
    return {"platform",
            &kin::kTiltPlatform,
            "MC_SetKinTransform_LiftTilt",
            {2, 100, 80, 150, 200, -20, 0, 360, 3, 2, 0, 10, 5, -4, 6, -70, 8, 0},
            {72, 75, 70}};
}

inline Machine teleBoom(std::vector<double> axes = {0.4, 0.7, 120, 0.3}) {
    return {"boom", &kin::kTeleBoom, "MC_SetKinTransform_TeleBoom", {20, 10, 5, 3, 7, 0.2}, std::move(axes)};
}

inline Machine arm(std::vector<double> axes = {20, 50, 25, 30, -50, 40}) {
    return {"arm", &kin::kArm, "MC_SetKinTransform_Arm", {40, 100, 90, 20, 360, 400}, std::move(axes)};
}

inline Machine cableAbove() {
    return {"cables above", &kin::kCableAbove, "MC_SetKinTransform_Cable", {1, 100, 90, 70, 0, 0, 0}, {80, 95, 85}};
}

inline Machine cableBelow() {
    return {
        "cables below", &kin::kCableBelow, "MC_SetKinTransform_Cable", {2, 100, 90, -70, 110, 120, 130}, {30, 25, 45}};
}

// The branches value goes in as the last parameter, while the axes alone set the pose.
inline Machine fiveBar(double branches = 0, std::vector<double> axes = {120, 55, 5, 30}) {
    return {"five-bar", &kin::kFiveBar, "MC_SetKinTransform_2Dpara", {40, 60, 110, 15, 360, branches}, std::move(axes)};
}

// Every geometry on each of its branches, also with joints beyond half a turn.
inline std::vector<Machine> allMachines() {
    std::vector<Machine> machines{
        planarArm(),
        planarArm({5, 20, -70, -30}),
        planarArm({5, 179.5, 290, 400}),
        tiltPlatform(),
        teleBoom(),
        teleBoom({3.14, 7, 120, -6}),
        cableAbove(),
        cableBelow(),
        fiveBar(),
        fiveBar(7, {-120, -55, 5, 30}),  // below the base line
        fiveBar(7, {40, 135, 5, 30}),    // crossed elbows
        fiveBar(0, {480, -305, 5, 30}),
        arm({380, -310, 385, 179.9, -410, -500}),
    };
    // Two shoulders, two elbows and two wrists add 8 arms to the 13 machines listed above, 21 in
    // all.
    for (const double shoulder : {50, 170})
        for (const double elbow : {25, 145})
            for (const double wrist : {-50, 50})
                machines.push_back(arm({20, shoulder, elbow, 30, wrist, 40}));
    return machines;
}

// Parameters are left out, so two machines that differ only there, such as in branches, get the
// same label.
inline std::string nameOf(const Machine& machine) {
    std::string name = machine.name + " at";
    for (const double position : machine.axes)
        name += " " + std::to_string(position);
    return name;
}

}  // namespace qor::test
