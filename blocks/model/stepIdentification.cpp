// Weighted moments of an experiment, and the first-order model with dead time that has the same ones.
#include "blocks/model/stepIdentification.hpp"

#include <cmath>

#include "simulink/h/numeric.hpp"

namespace qor::model {

void addSample(Moments& moments, double deviation, double time, double weight) {
    double integrand = deviation * weight;
    for (std::size_t order = 0; order < moments.sum.size(); ++order) {
        moments.sum[order] += (integrand + moments.lastIntegrand[order]) / 2;
        moments.lastIntegrand[order] = integrand;
        integrand *= time;
    }
}

void finishMoments(Moments& moments, double stepTime) {
    for (double& sum : moments.sum)
        sum *= stepTime;
}

FitError fitFirstOrder(Fit& fit, const Moments& input, const Moments& output, double weightTime) {
    // The output is the input convolved with the impulse response g; this undoes the convolution order by order.
    const auto [u0, u1, u2] = input.sum;
    const auto [y0, y1, y2] = output.sum;
    if (u0 == 0)
        return FitError::InputNeverMoved;
    const double g0 = y0 / u0;
    const double g1 = (y1 - g0 * u1) / u0;
    const double g2 = (y2 - 2 * g1 * u1 - g0 * u2) / u0;
    fit.impulseMoments = {g0, g1, g2};
    if (g0 == 0)
        return FitError::OutputNeverMoved;

    fit.meanTime = g1 / g0;
    fit.variance = g2 / g0 - square(fit.meanTime);
    if (!(fit.variance >= 0))
        return FitError::NoSpread;
    fit.spread = std::sqrt(fit.variance);

    // The weight shortens the time constant by this factor: the spread is T·shortening, the mean time L + spread.
    const double shortening = 1 - fit.spread / weightTime;
    if (shortening == 0)
        return FitError::NoTimeConstant;
    const double deadTime = fit.meanTime - fit.spread;
    const double timeConstant = fit.spread / shortening;
    const double gain = g0 / (std::exp(-deadTime / weightTime) * shortening);
    if (!allFinite(gain, deadTime, timeConstant))
        return FitError::NoSpread;

    fit.gain = gain;
    fit.deadTime = deadTime;
    fit.timeConstant = timeConstant;
    return FitError::None;
}

}  // namespace qor::model
