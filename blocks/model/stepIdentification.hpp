// Fits K·e^(-L·s) / (T·s + 1) to an experiment on a process, by the method of weighted moments.
//
// The moments of a signal under the weight e^(-t/Tf) are its Laplace transform at s = 1/Tf and the first two
// derivatives of that, so their quotients give the transfer function and its slope and curvature at that one point.
#pragma once

#include <array>

namespace qor::model {

// Of order 0, 1 and 2.
struct Moments {
    std::array<double, 3> sum{};  // by the trapezoid rule; in steps until finishMoments makes them seconds
    std::array<double, 3> lastIntegrand{};
};

void addSample(Moments& moments, double deviation, double time, double weight);
void finishMoments(Moments& moments, double stepTime);

// The values are stepfit's error codes. NoSpread also stands for a result that is not finite.
enum class FitError { None, Aborted, InputNeverMoved, OutputNeverMoved, NoSpread, NoTimeConstant };

// A fit that fails leaves the values that it did not reach as they were.
struct Fit {
    std::array<double, 3> impulseMoments{};  // g0, g1, g2: the moments of the impulse response
    double meanTime = 0;
    double variance = 0;
    double spread = 0;
    double gain = 0;
    double deadTime = 0;
    double timeConstant = 0;
};

FitError fitFirstOrder(Fit& fit, const Moments& input, const Moments& output, double weightTime);

}  // namespace qor::model
