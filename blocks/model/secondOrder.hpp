// The process (b1·s + b0) / (s² + a1·s + a0) with a dead time, exact for an input that is held over each step.
// Its state is that of x1'' + a1·x1' + a0·x1 = u with x2 = x1', and its output is b0·x1 + b1·x2.
#pragma once

#include <array>

#include "blocks/model/matrixLibrary.hpp"
#include "simulink/h/fifo.hpp"

namespace qor::model {

struct TransferFunction {
    double b0 = 0;
    double b1 = 0;
    double a0 = 0;
    double a1 = 0;
};

// gain·(lead·s + 1) / ((first·s + 1)·(second·s + 1)); a time constant is at least one step.
TransferFunction twoLags(double gain, double lead, double first, double second, double stepTime);

// gain·(lead·s + 1) / (s·(lag·s + 1)), likewise.
TransferFunction integratorWithLag(double gain, double lead, double lag, double stepTime);

// gain·ω·(lead·s + ω) / (s² + 2·damping·ω·s + ω²)
TransferFunction oscillator(double gain, double lead, double frequency, double damping, double stepTime);

struct Matrix2 {
    std::array<double, 4> elements{};

    Matrix view() { return {elements.data(), 2, 2}; }
    ConstMatrix view() const { return {elements.data(), 2, 2}; }
};

// What the matrices of a process depend on.
struct Sampling {
    double a0 = 0;
    double a1 = 0;
    double fraction = 0;  // of the dead time, beyond its whole steps; in seconds
    double stepTime = 0;

    bool operator==(const Sampling&) const = default;
};

constexpr int kProcessDelayCapacity = 1000;

// Until it is configured it stays at rest, whatever its input.
struct SecondOrderProcess {
    TransferFunction transfer;
    int wholeSteps = 0;  // of the dead time
    Sampling sampling;
    Matrix2 transition;        // over a step
    Matrix2 fractionIntegral;  // of the transition, over the fraction
    Matrix2 olderInput;        // the effect of the input that acts during the fraction of a step
    Matrix2 newerInput;        // and of the one that acts during the rest
    double x1 = 0;
    double x2 = 0;
    DoubleFifo<kProcessDelayCapacity> inputs;
};

// Inputs from before the start are 0.
void startProcess(SecondOrderProcess& process);

// Cheap while the poles and the fraction stay. A dead time that the delay line cannot hold is cut.
void configureProcess(SecondOrderProcess& process, const TransferFunction& transfer, double deadTime, double stepTime);

// Returns the output of this step, on which this step's input has no effect yet.
double stepProcess(SecondOrderProcess& process, double input);

}  // namespace qor::model
