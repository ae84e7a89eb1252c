// QM_GroupTrack beside the singular poses of kinematic transforms: a short way of the tool is a long way of a joint
// there, so the track falls behind its target where the joints cannot follow, and no joint passes its limits.
//
// Each joint is judged by its positions, differenced as the axes show them, and by its own set-points; the tool's way
// is judged against the target's distance from where it starts, which is the error of standing still.

#include "tests/MC_COORD/group/checks.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"

namespace qor::test {
namespace {

constexpr double kAttachTime = 0.01;
constexpr double kTrackTime = 0.02;
constexpr double kJointVelocity = 400;  // of every axis of a GroupModel, but a slow one
constexpr double kJointAcceleration = 4000;

// One joint that bears only a share of the others' velocity and acceleration, so that a bound which reads another
// joint's limits lets it run past its own.
struct SlowJoint {
    int index = -1;  // none
    double share = 1;
};

double shareOf(const SlowJoint& slow, size_t joint) {
    return std::cmp_equal(joint, slow.index) ? slow.share : 1;
}

Params paramsOf(const Machine& machine) {
    Params params;
    for (const double value : machine.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

Row converted(const Machine& machine, KinRequest request, const Row& in) {
    const int n = machine.model->n;
    kin::Memory memory;
    std::copy(machine.axes.begin(), machine.axes.end(), memory.axes.begin());
    Row values(4 * n);
    std::copy(in.begin(), in.end(), values.begin());
    Row out(4 * n);
    const int code =
        kin::transform(*machine.model, machine.parameters, memory, request, n, n, values.data(), out.data());
    EXPECT_EQ(code, kOk) << nameOf(machine);
    out.resize(static_cast<size_t>(n));
    return out;
}

Row poseOf(const Machine& machine) {
    return converted(machine, MCC_KIN_A2M_POS, machine.axes);
}

// The machine moved to `pose`, on the branch on which it stands.
Machine movedTo(Machine machine, const Row& pose) {
    machine.axes = converted(machine, MCC_KIN_M2A_POS, pose);
    return machine;
}

struct Track {
    double velocity = 20;
    double acceleration = 200;
    double jerk = 0;            // none
    double releasedAt = 1e30;   // when TrackPosition falls back to 0 and the track ramps to rest
    bool superimposed = false;  // an offset over the main channel at rest, whose target is the offset itself
    bool ofVelocity = false;    // the target is the tool's velocity, not its position
    int system = Mcs;
};

GroupLog trackFrom(const Machine& machine, const Row& target, const Track& track, const SlowJoint& slow,
                   double duration) {
    std::vector<Params> eachAxisChanges(machine.axes.size());
    for (size_t i = 0; i < eachAxisChanges.size(); ++i)
        if (shareOf(slow, i) != 1)
            eachAxisChanges[i] = axesBearing(kJointVelocity * slow.share, kJointAcceleration * slow.share, 0);
    GroupModel model(duration, {.axes = static_cast<int>(machine.axes.size()),
                                .nLinear = 3,
                                .start = machine.axes,
                                .axisChanges = {{"MaxTorque", 0}},
                                .eachAxisChanges = eachAxisChanges});
    model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
    Row followed = target;
    if (track.superimposed)
        for (size_t i = 0; i < followed.size(); ++i)
            followed[i] -= poseOf(machine)[i];
    const std::string tracking = model.during(kTrackTime, track.releasedAt);
    model.chain("track", "QM_GroupTrack",
                {model.array(followed), track.ofVelocity ? Value(0) : Value(tracking),
                 track.ofVelocity ? Value(tracking) : Value(0)},
                {{"Velocity", track.velocity},
                 {"Acceleration", track.acceleration},
                 {"Jerk", track.jerk > 0 ? track.jerk : -1},
                 {"CoordSystem", track.system},
                 {"Superimposed", track.superimposed ? 1 : 0},
                 {"HistoryDepth", 0}});
    return model.run();
}

// Every joint within its velocity and acceleration, by its positions and by its set-points, and no error stop.
testing::AssertionResult jointsKeepTheirLimits(const GroupLog& log, const SlowJoint& slow) {
    if (const size_t stop = firstEqual(log.groupState(), GroupErrorStop); stop != kNever)
        return testing::AssertionFailure()
               << "the group error-stops at step " << stop << " with " << log.groupError()[stop] << '\n'
               << log.console;
    for (size_t i = 0; i < log.axes.size(); ++i) {
        const Column& position = log.axes[i].position;
        const double velocityLimit = kJointVelocity * shareOf(slow, i);
        const double accelerationLimit = kJointAcceleration * shareOf(slow, i);
        for (size_t k = 2; k < position.size(); ++k) {
            const double velocity = (position[k] - position[k - 1]) / kStep;
            const double acceleration = (position[k] - 2 * position[k - 1] + position[k - 2]) / (kStep * kStep);
            if (!(std::abs(velocity) <= velocityLimit && std::abs(acceleration) <= accelerationLimit))
                return testing::AssertionFailure()
                       << "joint " << i << " runs at " << velocity << " with " << acceleration << " in step " << k;
        }
        const Bounds bounds = {.velocity = velocityLimit, .acceleration = accelerationLimit, .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(log.axes[i], bounds); !result)
            return result << " (joint " << i << ")";
    }
    return testing::AssertionSuccess();
}

// The tool's distance from the target, summed over the run, against standing where it starts.
double errorAgainstStandingStill(const GroupLog& log, const Row& target) {
    const double still = distance(log.array("group:1", 0), target);
    double error = 0;
    for (size_t k = 0; k < log.size(); ++k)
        error += distance(log.array("group:1", k), target);
    return error / (still * static_cast<double>(log.size()));
}

enum class Ends { OnTarget, AtTheEdge, Released, Halted };

// A target that the transform carries is reached and followed; one beyond what it carries leaves the track at rest
// at the edge, with -702, and the group standing by.
testing::AssertionResult endsAsItShould(const GroupLog& log, const Row& target, Ends ends) {
    const size_t last = log.size() - 1;
    if (ends == Ends::OnTarget) {
        if (log.codeOf("track") != kOk || log.output("track", 1).back() == 0)
            return testing::AssertionFailure()
                   << "the track ends with " << log.codeOf("track") << " from step "
                   << firstEqual(log.output("track", 5), 1) << " and InTrack " << log.output("track", 1).back() << ", "
                   << distance(log.array("group:1", last), target) << " from its target";
        return isAt(log.array("group:1", last), target, 1e-6);
    }
    if (ends == Ends::Released) {
        if (log.codeOf("track") != kOk || log.output("track", 3).back() != 0 ||
            log.groupState().back() != static_cast<double>(GroupStandby))
            return testing::AssertionFailure()
                   << "the ramp ends with " << log.codeOf("track") << ", Busy " << log.output("track", 3).back()
                   << " in group state " << log.groupState().back();
        return isAt(log.velocity(last), Row(log.axes.size(), 0.0), 0);
    }
    const size_t failed = firstEqual(log.output("track", 5), 1);
    if (failed == kNever || log.codeOf("track") != kErrNotReachable)
        return testing::AssertionFailure() << "the track ends with " << log.codeOf("track") << " in step " << failed;
    // Where nothing keeps the joints under way, they stop within a step and the track fails; the group stands by.
    if (ends == Ends::Halted) {
        if (log.groupState().back() != static_cast<double>(GroupStandby))
            return testing::AssertionFailure() << "the group ends in state " << log.groupState().back();
        return isAt(log.velocity(last), Row(log.axes.size(), 0.0), 0);
    }
    // The tool at rest, as the group counts it: its velocity has faded below what it takes for none. Its joints may
    // still creep beside a stretched arm, where a hair of the tool's way is a long way of theirs; they end at rest.
    constexpr double kStill = 1e-2;
    const Row toolAtFailure = log.array("group:1", failed);
    Row toolVelocity = log.array("group:1", failed - 1);
    for (size_t i = 0; i < toolVelocity.size(); ++i)
        toolVelocity[i] = (toolAtFailure[i] - toolVelocity[i]) / kStep;
    if (!isAt(toolVelocity, Row(toolVelocity.size(), 0.0), kStill) ||
        !isAt(toolAtFailure, log.array("group:1", last), kStill * kStep) ||
        !isAt(log.velocity(last), Row(log.axes.size(), 0.0), 0))
        return testing::AssertionFailure()
               << "the track fails under way, in step " << failed << " at " << testing::PrintToString(toolVelocity)
               << ", its joints ending at " << testing::PrintToString(log.velocity(last));
    return testing::AssertionSuccess();
}

struct Case {
    std::string what;
    Machine machine;
    Row offset;  // of the target from the tool's pose, or the velocity tracked
    Ends ends;
    SlowJoint slow = {};
    Track track = {};
    double duration = 3;  // a track that creeps past a singular pose needs longer
};

// Its distal arms 1.2e-4 short of in line, on the branch that the line through them bounds.
Machine fiveBarBesideInLine() {
    return {"five-bar",
            &kin::kFiveBar,
            "MC_SetKinTransform_2Dpara",
            {164.94570108127758, 248.30575201042427, 294.7521884463816, 23.01563441015638, 2 * std::numbers::pi, 2},
            {1.9198191156958266, -0.8530472918850086, -0.23989265499856316, 1.2308958702512385}};
}

// Its tool inside the triangle of its anchors, which lie in the plane z = 0.
Machine cableBesideItsPlane(double height) {
    return movedTo(cableAbove(), {52, 23, height});
}

std::vector<Case> drawnCases() {
    return {
        {"an arm whose wrist is bent by 1 degree", arm({20, 50, 25, 30, 1, 40}), {5, 3, 0, 0, 0, 0}, Ends::OnTarget},
        {"an arm whose wrist is bent by 0.05 degree",
         arm({20, 50, 25, 30, 0.05, 40}),
         {5, 3, 0, 0, 0, 0},
         Ends::OnTarget},
        {"an arm whose wrist, bent by 1 degree, turns at a tenth of the others",
         arm({20, 50, 25, 30, 1, 40}),
         {1, 0.6, 0, 0, 0, 0},
         Ends::OnTarget,
         {.index = 3, .share = 0.1}},
        {"an arm whose wrist, bent by 0.05 degree, bears only a sliver of the law's first step",
         arm({39.84053970243477, 69.7892548760407, 35.85953674217878, 5.097044201769556, 0.05, 47.646591876330795}),
         {4.660222542826547, -2.8505958771975037, -0.2936046237610217, 0, 0, 0},
         Ends::OnTarget,
         {},
         {.velocity = 100, .acceleration = 400}},
        {"an arm whose wrist, bent by 0.05 degree, tracks under a jerk limit",
         arm({33.70404362922653, 59.60020857464925, 22.659488951867228, 26.970285541147476, 0.05, 59.48986286876882}),
         {-1.323795110029021, -5.2644226590303544, 0.16834278859024732, 0, 0, 0},
         Ends::OnTarget,
         {},
         {.velocity = 50, .acceleration = 400, .jerk = 2000}},
        {"an arm whose wrist, bent by 0.5 degree, is turned across straight under a jerk limit",
         arm({-27.442776441065668, 65.72610229128765, 35.27847654876294, 33.80043213786202, 0.5, 8.108588459683494}),
         {-0.4373459173862102, -0.9626939980929876, -0.3095600651120378, -2.04556936842647, -7.1112679945581405,
          1.0293153895379135},
         Ends::OnTarget,
         {},
         {.velocity = 100, .acceleration = 400, .jerk = 5000},
         5},
        {"a planar arm stretched to 0.5 degree", planarArm({5, 20, 0.5, -30}), {4, -3, 0, 0}, Ends::OnTarget},
        {"a planar arm stretched to 0.5 degree, sent beyond its reach",
         planarArm({5, 17.089722169483743, -0.5, -30}),
         {-2.955947460836279, 1.0728837626139196, 0, 0},
         Ends::AtTheEdge,
         {},
         {.velocity = 50, .acceleration = 200}},
        {"a planar arm stretched to 0.5 degree, released at speed",
         planarArm({5, 5.061121673591726, -0.5, -30}),
         {4.420905733427173, -1.037187092463169, 0, 0},
         Ends::Released,
         {},
         {.velocity = 100, .acceleration = 200, .releasedAt = 0.095}},
        {"an arm whose wrist, bent by 0.5 degree, is released at speed under a jerk limit",
         arm({-6.435893029812263, 45.118890269367085, 16.736281601783936, 20.28494312410152, 0.5, 59.00682366692966}),
         {3.933563676890305, -0.33642887480233874, -1.4867112127130322, 0, 0, 0},
         Ends::Released,
         {},
         {.velocity = 100, .acceleration = 400, .jerk = 5000, .releasedAt = 0.057}},
        {"a five-bar that leaves its branch", fiveBarBesideInLine(), {8.12, 1.0, 3.98, 0}, Ends::AtTheEdge},
        {"a five-bar back from the edge of its branch", fiveBarBesideInLine(), {-8.12, -1.0, -3.98, 0}, Ends::OnTarget},
        {"a five-bar tracked under a jerk limit toward its distal arms in line",
         fiveBarBesideInLine(),
         {3.09921714869351, 0.3816769887553584, 1.5190744152463262, 0},
         Ends::Halted,
         {},
         {.velocity = 20, .acceleration = 400, .jerk = 2000}},
        {"a planar arm stretched to 0.5 degree, tracked as an offset",
         planarArm({5, 20, 0.5, -30}),
         {4, -3, 0, 0},
         Ends::OnTarget,
         {},
         {.superimposed = true}},
        {"an arm whose wrist is bent by 0.05 degree, tracked as an offset",
         arm({20, 50, 25, 30, 0.05, 40}),
         {5, 3, 0, 0, 0, 0},
         Ends::OnTarget,
         {},
         {.superimposed = true}},
        // Under way at the block's deceleration, these reach a pose where no step of the tool and no braking of the
        // joints within the block's limits keeps them; the group error-stopped with -702. The joints now brake as
        // hard as each bears, to rest, and the track fails there.
        {"a five-bar tracked at speed under a jerk limit into the edge of its branch",
         fiveBarBesideInLine(),
         {4.644810486808759, 0.5720209959124088, 2.2766435637313873, 0},
         Ends::Halted,
         {},
         {.velocity = 50, .acceleration = 200, .jerk = 5000}},
        // Once the joints have braked themselves, the tool carries an acceleration that no law of its own takes on
        // from under a jerk limit; they go on braking to rest.
        {"a five-bar tracked under a jerk limit into the edge of its branch and released there",
         fiveBarBesideInLine(),
         {10.119448107812252, 1.2462374517010164, 4.9600250577700455, 0},
         Ends::Halted,
         {},
         {.velocity = 50, .acceleration = 400, .jerk = 2000, .releasedAt = 0.3264882463164798}},
        {"an arm whose wrist, bent by 0.25 degree, turns its rolls fast against each other as it brakes",
         arm({-9.098119498794244, 65.82441819449062, 35.452221897370045, 19.161727797402506, -0.24593005285489455,
              50.236140052047055}),
         {-4.9185027296482335, 0.7701855500064436, -2.3791063779555244, 0, 0, 0},
         Ends::Halted},
        {"a planar arm stretched to 0.1 degree, tracked under a jerk limit",
         planarArm({5, 55.78457957035133, -0.117856366516462, -30}),
         {1.5042761666855755, 3.635227070089437, 0, 0},
         Ends::Halted,
         {},
         {.velocity = 20, .acceleration = 200, .jerk = 5000}},
        // Its elbow ran so fast toward stretched, braking as hard as it bears, that it could no longer stop short of
        // the band where the transform gives no rates; past it the tool's pose is the other branch's, and the group
        // error-stopped with -702. The joints' own braking is now looked along too.
        {"a planar arm stretched to 0.079 degree, tracked fast under a jerk limit",
         planarArm({5, 59.7911470179269, -0.07900437688436529, -30}),
         {2.3288713876120504, 3.9439601662062618, 0, 0},
         Ends::Halted,
         {},
         {.velocity = 100, .acceleration = 400, .jerk = 5000}},
        {"a boom 0.1 from its slewing axis, tracking a velocity",
         teleBoom({-0.6465198606234477, -0.6903895540552216, 45.90533483308951, -0.44914655243163115}),
         {-49.07839340299551, 2.888186619131658, -22.385794212251845, 0},
         Ends::Halted,
         {},
         {.velocity = 100, .acceleration = 200, .releasedAt = 0.4325623875224346, .ofVelocity = true}},
        // Its ramp to rest brought the tool to rest while the wrist's rolls still turned against each other; the
        // stream ended there and stopped them within a step.
        {"an arm whose wrist, bent by 0.1 degree, is released while tracking a velocity",
         arm({12.833412441163603, 67.37768110505068, 24.375395150788258, 27.375996315884144, 0.1100271874339768,
              32.4427507952839}),
         {9.398957544122515, -6.079916525291856, 2.2178412062415815, 0, 0, 0},
         Ends::Released,
         {},
         {.velocity = 20, .acceleration = 400, .releasedAt = 0.23054488675395535, .ofVelocity = true}},
        // In PCS a superimposed track was judged by nothing, and its first steps error-stopped the group.
        {"an arm whose wrist is bent by 0.7 degree, tracked as an offset in PCS",
         arm({-17.86348936877239, 48.33681297628325, 16.339503082698105, 11.753549444400399, -0.7393642404102402,
              0.0219881255752008}),
         {2.8689123947299926, 1.0452369719122787, -1.2813005355926563, 0, 0, 0},
         Ends::OnTarget,
         {},
         {.superimposed = true, .system = Pcs}},
        {"a planar arm stretched to 0.5 degree, tracked as an offset in PCS beyond its reach",
         planarArm({5, 32.7581504096926, 0.4579062779422932, -30}),
         {-0.8776091269032804, -0.6348281175619883, 0, 0},
         Ends::AtTheEdge,
         {},
         {.velocity = 50, .acceleration = 400, .superimposed = true, .system = Pcs}},
        {"cables 1e-3 beside their plane", cableBesideItsPlane(1e-3), {3, -2, 6}, Ends::OnTarget},
        {"cables 1e-3 beside their plane, one of them slow",
         cableBesideItsPlane(1e-3),
         {3, -2, 6},
         Ends::OnTarget,
         {.index = 1, .share = 0.04}},
    };
}

TEST(GroupTrackBesideSingularPoses, KeepsEveryJointWithinItsLimitsAndFallsBehindOnlyWhereItMust) {
    for (const Case& drawn : drawnCases()) {
        SCOPED_TRACE(drawn.what);
        Row target = drawn.track.ofVelocity ? Row(drawn.offset.size(), 0.0) : poseOf(drawn.machine);
        for (size_t i = 0; i < target.size(); ++i)
            target[i] += drawn.offset[i];
        const GroupLog log = trackFrom(drawn.machine, target, drawn.track, drawn.slow, drawn.duration);
        EXPECT_TRUE(jointsKeepTheirLimits(log, drawn.slow));
        EXPECT_TRUE(endsAsItShould(log, target, drawn.ends));
        if (drawn.ends == Ends::OnTarget) {
            EXPECT_LT(errorAgainstStandingStill(log, target), 0.5);
        }
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

// An Aborting line that comes while a superimposed track moves the tool takes over from the sum, which the track moved
// at what each coordinate bears. Through a transform no pace of the line's joints beside that braking may do; the
// group error-stopped with -702. The track now ramps the offset to rest within the joints, and the line, refused
// where the group rests, leaves it standing by.
TEST(GroupTrackBesideSingularPoses, AnAbortingLineThatNoPaceOfItsJointsBearsBesideAMovingOffsetIsRefused) {
    constexpr double kLineAt = 0.060131358763917134;
    Machine cables = cableAbove();
    cables.axes = {47.22151713496639, 53.225934468076744, 56.85947678267889};
    GroupModel model(1, {.axes = 3, .nLinear = 3, .start = cables.axes, .axisChanges = {{"MaxTorque", 0}}});
    model.chain("kin", cables.block, {model.from(kAttachTime)}, paramsOf(cables));
    model.chain("track", "QM_GroupTrack",
                {model.array({-3.652711958241789, -1.0274302103626196, 4.591467113854897}), model.from(kTrackTime), 0},
                {{"Velocity", 50},
                 {"Acceleration", 400},
                 {"Jerk", -1},
                 {"CoordSystem", Mcs},
                 {"Superimposed", 1},
                 {"HistoryDepth", 0}});
    model.line("line", model.from(kLineAt), {11.579833572269763, -8.80585133742025, -1.649279130478586},
               {.velocity = 20, .acceleration = 400, .buffer = Aborts, .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(jointsKeepTheirLimits(log, {}));
    EXPECT_EQ(log.codeOf("track"), kErrCommandAborted);
    EXPECT_EQ(log.codeOf("line"), kErrNotReachable);
    EXPECT_EQ(log.groupState().back(), static_cast<double>(GroupStandby));
    EXPECT_TRUE(isAt(log.velocity(log.size() - 1), Row(log.axes.size(), 0.0), 0));
}

// An Aborting line that comes while a superimposed track drives the tool fast beside a singular pose: the group braked
// the sum along its tangent, which no joint had been judged for, and the wrist's rolls, the planar arm's elbow or the
// boom's slew passed their acceleration until the group error-stopped with -702. The track's own ramp, judged by the
// joints, now brings the offset to rest, and the line starts from there: Done, or refused with -702 where its own way
// leaves what the transform carries, the group standing by.
struct LineBesideOffset {
    std::string what;
    Machine machine;
    Row offset;  // the superimposed track's target, or its velocity
    Track track;
    double lineAt;
    Row way;  // of the line, relative
    How line;
    double lineEnds;  // kOk for Done
    double duration = 1.5;
};

TEST(GroupTrackBesideSingularPoses, AnAbortingLineWaitsWhileTheTrackRampsTheOffsetWithinTheJoints) {
    const How fast = {.velocity = 100, .acceleration = 400, .buffer = Aborts, .relative = true};
    const How slow = {.velocity = 20, .acceleration = 400, .buffer = Aborts, .relative = true};
    const LineBesideOffset cases[] = {
        {"an arm whose wrist is bent by 0.5 degree, its rolls at 340 degrees/s",
         arm({8.582548506168692, 59.63996232665889, 25.613382849291426, 1.102318769302122, -0.49764532517928267,
              38.2823471318424}),
         {4.84206726527923, -4.509725279286927, -0.33264020813153294, 0, 0, 0},
         {.velocity = 50, .acceleration = 400, .jerk = 2000, .superimposed = true},
         0.12913849502107427,
         {15.493146914595926, -9.882792559287662, 8.21230402289936, 0, 0, 0},
         fast,
         kOk},
        {"a planar arm stretched to 0.7 degree, tracked in PCS",
         planarArm({5, 23.451647909203665, -0.7423921787652593, -30}),
         {-3.8794708888505767, -1.1544128734422898, 0, 0},
         {.velocity = 50, .acceleration = 200, .superimposed = true, .system = Pcs},
         0.12943268493722043,
         {3.2402234731370996, 1.0837155915831005, 0, 0},
         slow,
         kOk},
        {"a boom beside its slewing axis, the line leaving what it carries",
         teleBoom({-0.38641105780479346, -1.1266385367419955, 22.09195577929386, -0.6543512175109372}),
         {-1.135755866942511, -1.756981596063828, 2.0259899989604726, 0},
         {.velocity = 100, .acceleration = 200, .superimposed = true},
         0.10993972033528641,
         {-1.1360045138872756, -3.281841235863162, -13.271492226316264, 0},
         {.velocity = 50, .acceleration = 200, .buffer = Aborts, .relative = true},
         kErrNotReachable},
        {"an arm whose wrist is bent by 0.36 degree, tracking a velocity in PCS under a jerk limit",
         arm({-5.443776430957655, 68.6639232795481, 19.95695615032932, 33.19725708030219, 0.3565307900437092,
              51.8670119217821}),
         {-13.515981453524956, 1.2481285360051575, 9.158958995674924, 0, 0, 0},
         {.velocity = 50,
          .acceleration = 200,
          .jerk = 5000,
          .releasedAt = 0.21375980531415278,
          .superimposed = true,
          .ofVelocity = true,
          .system = Pcs},
         0.10805868199841885,
         {-10.102023428657446, -1.0043951498394712, 13.164392813340676, 0, 0, 0},
         slow,
         kOk,
         4},
    };
    for (const LineBesideOffset& drawn : cases) {
        SCOPED_TRACE(drawn.what);
        const Machine& machine = drawn.machine;
        GroupModel model(drawn.duration, {.axes = static_cast<int>(machine.axes.size()),
                                          .nLinear = 3,
                                          .start = machine.axes,
                                          .axisChanges = {{"MaxTorque", 0}}});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        const std::string tracking = model.during(kTrackTime, drawn.track.releasedAt);
        const Track& track = drawn.track;
        model.chain("track", "QM_GroupTrack",
                    {model.array(drawn.offset), track.ofVelocity ? Value(0) : Value(tracking),
                     track.ofVelocity ? Value(tracking) : Value(0)},
                    {{"Velocity", track.velocity},
                     {"Acceleration", track.acceleration},
                     {"Jerk", track.jerk > 0 ? track.jerk : -1},
                     {"CoordSystem", track.system},
                     {"Superimposed", 1},
                     {"HistoryDepth", 0}});
        model.line("line", model.from(drawn.lineAt), drawn.way, drawn.line);
        const GroupLog log = model.run();
        EXPECT_TRUE(jointsKeepTheirLimits(log, {}));
        EXPECT_EQ(log.codeOf("track"), kErrCommandAborted);
        EXPECT_EQ(log.codeOf("line"), drawn.lineEnds);
        if (drawn.lineEnds == kOk) {
            EXPECT_NE(log.doneAt("line"), kNever);
        }
        EXPECT_EQ(log.groupState().back(), static_cast<double>(GroupStandby));
        EXPECT_TRUE(isAt(log.velocity(log.size() - 1), Row(log.axes.size(), 0.0), 0));
    }
}

// A halt or a stop that comes while a superimposed track drives the arm's wrist fast braked the sum along its tangent,
// and the group error-stopped with -702. The track's ramp now brakes the offset with the stop's deceleration and jerk,
// judged by the joints, and the stop is Done once it rests.
TEST(GroupTrackBesideSingularPoses, AHaltOrStopOfAMovingOffsetBrakesItWithinTheJoints) {
    struct Braking {
        std::string what;
        Row axes;
        Row offset;
        Track track;
        double at;
        bool halts;
    };
    const Braking cases[] = {
        {"a halt, the wrist bent by 0.9 degree",
         {-14.128708775453845, 69.37125210778323, 16.31616678033569, 20.663633347845227, 0.8848755410458478,
          36.775733027715454},
         {1.9060755071460056, -1.707787118436399, -0.1390481512290318, 0, 0, 0},
         {.velocity = 20, .acceleration = 400, .releasedAt = 0.3942011809948237, .superimposed = true},
         0.051651417794105606,
         true},
        {"a stop, the wrist bent by 0.3 degree, under a jerk limit",
         {11.767494234063768, 56.45561999472693, 16.427983872302217, 39.30912242042254, 0.3282567788040212,
          36.21194596523415},
         {-4.08859941150681, 1.6069200225396028, -4.356381856352978, 0, 0, 0},
         {.velocity = 20, .acceleration = 400, .jerk = 2000, .superimposed = true},
         0.10981571879190564,
         false},
    };
    for (const Braking& drawn : cases) {
        SCOPED_TRACE(drawn.what);
        const Machine machine = arm(drawn.axes);
        GroupModel model(1, {.axes = 6, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        if (drawn.halts)
            model.groupHalt("stop", model.from(drawn.at));
        else
            model.groupStop("stop", model.from(drawn.at));
        const Track& track = drawn.track;
        model.chain("track", "QM_GroupTrack",
                    {model.array(drawn.offset), model.during(kTrackTime, track.releasedAt), 0},
                    {{"Velocity", track.velocity},
                     {"Acceleration", track.acceleration},
                     {"Jerk", track.jerk > 0 ? track.jerk : -1},
                     {"CoordSystem", Mcs},
                     {"Superimposed", 1},
                     {"HistoryDepth", 0}});
        const GroupLog log = model.run();
        EXPECT_TRUE(jointsKeepTheirLimits(log, {}));
        EXPECT_NE(log.doneAt("stop"), kNever);
        EXPECT_TRUE(isAt(log.velocity(log.size() - 1), Row(log.axes.size(), 0.0), 0));
    }
}

}  // namespace
}  // namespace qor::test
