// The Fourier transform of a signal's last samples at one frequency, kept up to date sample by sample.
//
// Over a window of N samples it is (2/N)·Σ x(q)·e^(-j·q·θ), with the oldest sample at q = 0. Its magnitude is the
// amplitude of a sinusoid that turns by θ in a step.
#pragma once

#include <complex>

namespace qor::model {

constexpr int kLongestWindow = 10000;

struct AnalysisWindow {
    int length = 0;                    // N; 0 for a frequency that cannot be analysed
    std::complex<double> turnPerStep;  // e^(j·θ)
    std::complex<double> turnAtEntry;  // e^(-j·N·θ)
};

// As many of the periods as fit into the longest window.
AnalysisWindow windowFor(double anglePerStep, double periods);

// `leaving` is the sample N steps before the entering one, or 0 while the window fills.
inline void slide(double& real, double& imaginary, const AnalysisWindow& window, double entering, double leaving) {
    const double scale = 2.0 / window.length;
    const std::complex<double> sum = std::complex(real, imaginary) + scale * (entering * window.turnAtEntry - leaving);
    real = sum.real() * window.turnPerStep.real() - sum.imag() * window.turnPerStep.imag();
    imaginary = sum.imag() * window.turnPerStep.real() + sum.real() * window.turnPerStep.imag();
}

}  // namespace qor::model
