// Building the chain of a CommandRig, and the checks that all commands share.
#include "tests/MC_SINGLE/commandRig.hpp"

#include <cmath>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"

namespace qor::test {

// The Model base is complete before addAxis puts the axis into it. The name "axis" is fixed, as
// run() and overrideAt() look it up.
CommandRig::CommandRig(double stop, const Params& axisChanges, const Drive& drive)
    : Model(stop), lastReference(addAxis(*this, "axis", axisChanges, drive)) {}

// The block reads the reference of the block before it and hands on its own, so the order of calls
// is the order along the chain.
void CommandRig::chain(const std::string& name, const std::string& type, const Inputs& inputs, const Params& params) {
    Inputs all = {lastReference};
    all.insert(all.end(), inputs.begin(), inputs.end());
    lastReference = add(name, type, all, params);
}

void CommandRig::command(const std::string& name, const std::string& type, const Value& execute, const Params& values,
                         const Params& before, const Params& after) {
    Inputs inputs = {execute};
    Params params = before;
    // An MCK_ block takes the values by name. Otherwise the names are dropped, so `values` must
    // stand in the order of the block's inputs, after reference and Execute.
    for (const Setting& value : values) {
        if (type.starts_with("MCK_"))
            params.push_back(value);
        else
            inputs.push_back(value.value);
    }
    params.insert(params.end(), after.begin(), after.end());
    chain(name, type, inputs, params);
}

// The sign of `velocity` turns into a Direction, 1 for forwards and 3 for backwards, beside a
// magnitude. A velocity of 0 counts as backwards.
void CommandRig::runAt(const std::string& name, double time, double velocity, Mode mode) {
    chain(name, "MC_MoveVelocity", {from(time), std::abs(velocity), 0, 0, 0, velocity > 0 ? 1 : 3, mode});
}

void CommandRig::moveBy(const std::string& name, double time, double distance, double velocity, Mode mode) {
    chain(name, "MC_MoveRelative", {from(time), distance, velocity, 0, 0, 0, mode});
}

// Execute is constantly 1, so this starts in the first step. The last input is the end velocity
// and keeps its sign.
void CommandRig::coastAfter(const std::string& name, double distance, double velocity) {
    chain(name, "MC_MoveContinuousRelative", {1, distance, std::abs(velocity), 0, 0, 0, Aborting, velocity});
}

void CommandRig::superimpose(const std::string& name, double time, double distance, double velocity) {
    chain(name, "MC_MoveSuperimposed", {from(time), distance, velocity});
}

void CommandRig::overrideAt(double time, double factor) {
    // The callback runs after this method has returned, hence the copies of `time` and `factor`. A
    // second call replaces the first one's callback.
    afterStep = [=](size_t finished, const Log& log) {
        AxisRecord& axis = *axisOf(log["axis:0"].front());
        // Withdrawn after each step, so that the request stands for one step.
        axis.axisFlags &= ~kReplanRequest;
        // Set after the step before, so that the step at `time` sees it: for 0.2 that is when 199
        // steps are finished. Rounding keeps a quotient such as 199.9999 from missing, and a time
        // of 0 matches no step.
        if (finished + 1 == static_cast<size_t>(std::lround(time / kStep))) {
            axis.velocityFactor = axis.accelerationFactor = axis.jerkFactor = factor;
            axis.axisFlags |= kReplanRequest;
        }
    };
}

Trace CommandRig::run() const {
    // Qualified, because the plain name would call this method again.
    const Log log = Model::run();
    return {log, motionOf(log, "axis")};
}

// An Error that comes too early fails just as one that comes late, since its first step has to
// match exactly. The loop then wants the same code in all later steps.
testing::AssertionResult failsWith(const Status& status, int code, size_t step) {
    if (firstSet(status.error) != step)
        return testing::AssertionFailure() << "Error comes in step " << firstSet(status.error) << ", not in " << step;
    for (size_t k = step; k < status.error.size(); ++k)
        if (status.errorId[k] != code || status.error[k] != 1 ||
            status.done[k] + status.aborted[k] + status.busy[k] + status.active[k] != 0)
            return testing::AssertionFailure() << "step " << k << " shows code " << status.errorId[k] << ", Busy "
                                               << status.busy[k] << ", Error " << status.error[k];
    return testing::AssertionSuccess();
}

testing::AssertionResult neverMoves(const Motion& motion) {
    // Step 0 serves as the reference for the position and is not checked itself.
    for (size_t k = 1; k < motion.state.size(); ++k)
        if (motion.position[k] != motion.position[0] || motion.velocity[k] != 0 || motion.state[k] != int{Standstill})
            return testing::AssertionFailure()
                   << "in step " << k << " the axis is at " << motion.position[k] << " in state " << motion.state[k];
    return testing::AssertionSuccess();
}

}  // namespace qor::test
