// The values of a group's clients, and their checks.
#include "blocks/MC_COORD/clients/clientValues.hpp"

namespace qor {
namespace {

// Turns a block's numbers, from ports or dialog, into the fields of a group command and checks
// their ranges. The readers write into the request as they go and report validity only by their
// result, so after false the request may be partly filled and must not be queued.
constexpr int kLastTransitionMode = 15;

}  // namespace

bool readModes(const ClientValues& values, Place first, GroupCommand& request) {
    GroupCommandWord& word = request.word;
    request.slot.transitionParameter = values.number(first, Mode::TransitionParameter);
    word.superimposed = values.number(first, Mode::Superimposed) != 0;
    // The chain stops at the first invalid mode and leaves later ones unchanged. A transition mode
    // of 15.5 fails, although its integer part is 15.
    return readMode(values.number(first, Mode::CoordSystem), CoordSystem::Acs, CoordSystem::Pcs, word.coordSystem) &&
           readMode(values.number(first, Mode::Buffer), BufferMode::Aborting, BufferMode::BlendingNext,
                    word.bufferMode) &&
           readMode(values.number(first, Mode::Transition), TransitionMode::None, TransitionMode{kLastTransitionMode},
                    word.transitionMode) &&
           std::isfinite(request.slot.transitionParameter);
}

bool readLimits(const ClientValues& values, Place first, const GroupSettings& settings, ZeroLimits zeros,
                GroupCommandSlot& slot) {
    // With AreTheGroups and a tolerance of 0.001, 0 becomes the group's maximum, while -5 stays
    // and fails the check below.
    const auto read = [&](Limit limit, double tolerance, double standard) {
        const double value = values.number(first, limit);
        return zeros == ZeroLimits::AreTheGroups ? orIfNotGiven(value, tolerance, standard) : value;
    };
    slot.velocity = read(Limit::Velocity, velocityTolerance(settings), settings.groupMaxVelocity);
    slot.acceleration = read(Limit::Acceleration, accelerationTolerance(settings), settings.groupMaxAcceleration);
    slot.jerk = read(Limit::Jerk, jerkTolerance(settings), settings.groupMaxJerk);

    // Without a jerk limit any finite jerk from about zero upwards passes; infinity and NaN still
    // fail.
    const double highestJerk = hasJerkLimit(settings) ? settings.groupMaxJerk : std::numeric_limits<double>::max();
    return isWithin(slot.velocity, velocityTolerance(settings), settings.groupMaxVelocity) &&
           isWithin(slot.acceleration, accelerationTolerance(settings), settings.groupMaxAcceleration) &&
           isWithin(slot.jerk, -jerkTolerance(settings), highestJerk);
}

// n must lie between 0 and the size of Coords. With n = 3, a fourth value is ignored, even if it
// is not finite.
bool readPoint(std::span<const double> values, int n, Coords& point) {
    point = {};
    std::copy_n(values.begin(), std::min(values.size(), static_cast<size_t>(n)), point.begin());
    return areFinite(point);
}

}  // namespace qor
