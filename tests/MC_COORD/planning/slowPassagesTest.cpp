// A line's way again, slower through passages of it: each passage keeps its pace, the rest keeps the line's own, and
// the joined plan ends exactly where the line's did, at its velocity.
#include <gtest/gtest.h>

#include "blocks/MC_COORD/planning/line.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"

namespace qor {
namespace {

constexpr double kStep = 0.001;
constexpr double kVelocity = 50;
constexpr double kAcceleration = 500;

GroupSettings plane() {
    GroupSettings settings;
    settings.nCoords = settings.nAxes = settings.nLinear = 2;
    settings.groupMaxVelocity = 500;
    settings.groupMaxAcceleration = 5000;
    settings.groupStep = kStep;
    return settings;
}

GroupCommand lineTo(double x, double velocity, BufferMode buffer) {
    GroupCommand line;
    line.word = {GroupCommandKind::Line, buffer, TransitionMode::None, CoordSystem::Mcs};
    line.slot.velocity = velocity;
    line.slot.acceleration = kAcceleration;
    line.slot.target[0] = x;
    return line;
}

struct Paced {
    const char* what;
    double followerVelocity;  // 0: the line ends at rest
    double holds;             // s at its start first
    std::vector<SlowPassage> passages;
};

TEST(SlowPassages, KeepTheirPacesAndTheLinesOwnEndHoldAndRunUp) {
    const GroupSettings settings = plane();
    const Paced cases[] = {
        {"one passage in the middle", 0, 0, {{30, 50, 0.5}}},
        {"a passage too short to reach its pace before a slower one", 0, 0, {{0, 0.01, 0.5}, {0.01, 30, 0.25}}},
        {"a line that stands at its start first", 0, 0.3, {{30, 50, 0.5}}},
        {"a line that runs up to a faster follower's velocity", 2 * kVelocity, 0, {{30, 50, 0.5}}},
    };
    for (const Paced& paced : cases) {
        SCOPED_TRACE(paced.what);
        Sample start{2};
        const GroupCommand line = lineTo(100, kVelocity, BufferMode::Aborting);
        GroupCommand follower;
        if (paced.followerVelocity > 0) {
            // Straight on, so that the line hands over at its target.
            follower = lineTo(200, paced.followerVelocity, BufferMode::BlendingNext);
            follower.word.transitionMode = TransitionMode::CornerDistance;
            follower.slot.transitionParameter = 5;
        }
        GroupPlan plan;
        ASSERT_EQ(mcComputeLine(settings, start, line, follower, {}, plan), kOk);
        holdAtStart(plan.path, paced.holds);
        const PathPlan own = plan.path;
        MoveProfile ownProfile = own.profile;
        const KinematicState ownEnd = evaluateProfile(ownProfile, ownProfile.plan.back().time);
        ASSERT_EQ(planSlowPassages(settings, paced.passages, plan.path), kOk);

        MoveProfile profile = plan.path.profile;
        const double duration = profile.plan.back().time;
        const KinematicState end = evaluateProfile(profile, duration);
        EXPECT_NEAR(end.position, ownEnd.position, 1e-9);
        EXPECT_NEAR(end.velocity, ownEnd.velocity, 1e-9);
        ASSERT_NEAR(ownEnd.velocity, paced.followerVelocity, 1e-9);
        // Past the start of the run-up the line keeps its own plan, beyond its own velocity.
        const double runUp = (square(ownEnd.velocity) - square(kVelocity)) / (2 * kAcceleration);
        const double ownRunsUpAt = paced.followerVelocity > 0 ? ownEnd.position - runUp - 1e-9 : kEndless;
        double fastest = 0;
        for (double t = 0; t <= duration; t += kStep / 4) {
            const KinematicState at = evaluateProfile(profile, t);
            if (t < paced.holds) {
                ASSERT_EQ(at.position, 0) << "at " << t << " s";
            }
            double pace = 1;
            for (const SlowPassage& passage : paced.passages)
                if (at.position > passage.from && at.position < passage.to)
                    pace = passage.pace;
            if (at.position < ownRunsUpAt || at.velocity < kVelocity) {
                EXPECT_LE(at.velocity, pace * kVelocity * (1 + 1e-9)) << "at " << t << " s, " << at.position;
            }
            EXPECT_LE(std::abs(at.acceleration), kAcceleration * (1 + 1e-9));
            EXPECT_GE(at.velocity, -1e-9);
            if (pace == 1 && at.position < ownRunsUpAt)
                fastest = std::max(fastest, at.velocity);
        }
        // Outside the passages it runs at its own pace.
        EXPECT_NEAR(fastest, kVelocity, 1e-6);
    }
}

}  // namespace
}  // namespace qor
