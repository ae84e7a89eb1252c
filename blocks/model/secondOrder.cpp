// The coefficients of a second-order process, its sampled form and its step.
#include "blocks/model/secondOrder.hpp"

#include <cmath>

#include "blocks/model/discretise.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::model {
namespace {

constexpr int kLongestDelay = kProcessDelayCapacity - 3;  // whole steps
constexpr PadeRequest kToFullPrecision{.order = kHighestPadeOrder, .accuracy = 1e-15};
constexpr double kFallbackFrequencyPerStep = 100;
constexpr Matrix2 kIdentity{{1, 0, 0, 1}};

double atLeastOneStep(double timeConstant, double stepTime) {
    return timeConstant > stepTime ? timeConstant : stepTime;
}

// The transition matrix over some time, and its integral over that time.
struct Flow {
    Matrix2 transition;
    Matrix2 integral;
};

// Time is counted in steps while the exponential is formed, which keeps the matrix well scaled. Closed forms would
// divide by the poles and by their distance.
Flow secondOrderFlow(const Sampling& sampling, double duration) {
    if (duration <= 0)
        return {kIdentity, {}};
    const double step = sampling.stepTime;
    const Matrix2 companion{{0, -sampling.a0 * square(step), 1, -sampling.a1 * step}};
    Flow flow;
    int status = kOk;
    std::array<double, discretiseScratchSize(2, 2)> scratch;
    mContToDiscrete(status, flow.transition.view(), flow.integral.view(), companion.view(), kIdentity.view(),
                    duration / step, kToFullPrecision, scratch);

    for (const Matrix& inSteps : {flow.transition.view(), flow.integral.view()}) {
        inSteps(0, 1) *= step;
        inSteps(1, 0) /= step;
    }
    mConstMul(status, flow.integral.view(), flow.integral.view(), step);
    return flow;
}

void resample(SecondOrderProcess& process, const Sampling& sampling) {
    const Flow early = secondOrderFlow(sampling, sampling.fraction);
    const Flow late = secondOrderFlow(sampling, sampling.stepTime - sampling.fraction);
    int status = kOk;
    mMulAB(status, process.transition.view(), late.transition.view(), early.transition.view());
    mMulAB(status, process.olderInput.view(), late.transition.view(), early.integral.view());
    process.newerInput = late.integral;
    process.fractionIntegral = early.integral;
    process.sampling = sampling;
}

}  // namespace

TransferFunction twoLags(double gain, double lead, double first, double second, double stepTime) {
    const double firstRate = 1 / atLeastOneStep(first, stepTime);
    const double secondRate = 1 / atLeastOneStep(second, stepTime);
    const double a0 = firstRate * secondRate;
    return {.b0 = gain * a0, .b1 = lead * gain * a0, .a0 = a0, .a1 = firstRate + secondRate};
}

TransferFunction integratorWithLag(double gain, double lead, double lag, double stepTime) {
    const double rate = 1 / atLeastOneStep(lag, stepTime);
    return {.b0 = gain * rate, .b1 = lead * gain * rate, .a0 = 0, .a1 = rate};
}

TransferFunction oscillator(double gain, double lead, double frequency, double damping, double stepTime) {
    const double omega = frequency > 0 ? frequency : kFallbackFrequencyPerStep * stepTime;
    return {.b0 = gain * square(omega), .b1 = gain * lead * omega, .a0 = square(omega), .a1 = 2 * damping * omega};
}

void startProcess(SecondOrderProcess& process) {
    blkFifoFill(process.inputs, 0);
}

void configureProcess(SecondOrderProcess& process, const TransferFunction& transfer, double deadTime, double stepTime) {
    const double delay = deadTime > 0 ? deadTime : 0;
    const int wholeSteps = toInt(delay / stepTime + 1) - 1;  // the sum rounds a near miss up to the whole step
    const bool cut = wholeSteps > kLongestDelay;
    process.transfer = transfer;
    process.wholeSteps = cut ? kLongestDelay : wholeSteps;

    const Sampling sampling{transfer.a0, transfer.a1, cut ? 0 : delay - wholeSteps * stepTime, stepTime};
    if (sampling != process.sampling)
        resample(process, sampling);
}

double stepProcess(SecondOrderProcess& process, double input) {
    blkFifoPush(process.inputs, input);
    const double newer = blkFifoPeek(process.inputs, -process.wholeSteps - 1);
    const double older = blkFifoPeek(process.inputs, -process.wholeSteps - 2);

    // The input acts on x2, so only the second column of its matrices counts.
    const double x1 = process.x1;
    const double x2 = process.x2;
    const auto next = [&](int row) {
        const ConstMatrix transition = process.transition.view();
        return transition(row, 0) * x1 + transition(row, 1) * x2 + process.olderInput.view()(row, 1) * older +
               process.newerInput.view()(row, 1) * newer;
    };
    process.x1 = next(0);
    process.x2 = next(1);
    return process.transfer.b0 * x1 + process.transfer.b1 * x2;
}

}  // namespace qor::model
