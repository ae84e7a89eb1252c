// harmscan: amplitude and phase of a signal at up to 16 frequencies, while the model runs.
//
// A sliding transform would keep its rounding errors for ever. So a fresh one is built up beside it, and takes its
// place whenever the longest window has passed.
#include <algorithm>
#include <numbers>

#include "blocks/model/slidingTransform.hpp"
#include "simulink/h/array.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/fifo.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace model;

// Slides a transform over the latest samples for each chosen frequency and puts out amplitudes,
// phases and the distortion. mdlProcessParameters turns the dialog into one window per frequency,
// and mdlOutputs stores the sample and passes it to the function for the present phase. The phases
// lead from Starting through FirstWindow to Running; a first frequency without a window leads to
// Failed. Both sets of transforms share the result arrays, and samplesInWindow tells when one may
// replace the other. Parameters, inputs and outputs are addressed by position, so the enumerators
// must keep the order of the name tables.
enum class Param { BaseFrequency, Periods, Harmonics, InHertz, PhaseUnit, FurtherFrequencies };
enum class In { Signal, Reset, Count };
enum class Out { Amplitude, Distortion, Amplitudes, Phases, RealParts, ImaginaryParts, NoResult, Code, Count };

constexpr ParamDecl kParams[] = {{"frequency"}, {"periods"},   {"harmonics"},
                                 {"inHertz"},   {"phaseUnit"}, {"frequencies", ParamKind::Array}};

constexpr int kMostFrequencies = 16;
constexpr int kArrayLength = 80;
constexpr int kStartingSteps = 4;
constexpr int kStartingUp = -8;  // on the output Code
constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
constexpr double kPhaseInDegrees = 1;  // of the parameter PhaseUnit

// Where the two sets of transforms begin in the arrays of the real and the imaginary parts.
constexpr int kCurrent = 0;
// Elements 0 to 15 of the real and imaginary arrays hold the transforms that are shown, 16 to 31
// those being built up.
constexpr int kFresh = kMostFrequencies;

enum class Phase { Starting, FirstWindow, Running, Failed };

struct Results {
    ArrayRecord<kArrayLength> amplitudes{.count = kArrayLength};
    ArrayRecord<kArrayLength> phases{.count = kArrayLength};
    ArrayRecord<kArrayLength> real{.count = kArrayLength};
    ArrayRecord<kArrayLength> imaginary{.count = kArrayLength};
};

struct HeldDialog {
    // Sized by the position of the array parameter, which gives the five scalars before it. A new
    // scalar must be declared ahead of FurtherFrequencies.
    HeldParams<static_cast<int>(Param::FurtherFrequencies)> scalars;
    std::array<double, kMostFrequencies - 1> further{};
};

struct Work {
    HeldDialog dialog;
    Phase phase = Phase::Starting;
    int startingStepsLeft = kStartingSteps;  // of the model's start; a reset does not renew them
    // Counts the samples of the current transforms during the first window, and those of the fresh
    // ones while running.
    int samplesInWindow = 0;
    int frequencyCount = 0;
    int longestWindow = 0;
    std::array<AnalysisWindow, kMostFrequencies> windows{};
    Results results;
    // The sample that has just left the longest window lies kLongestWindow + 1 back and must still
    // be in here.
    DoubleFifo<kLongestWindow + 2> samples;
    HeldInputs<countOf<In>> inputs;
};

void showCode(SimStruct* S, int code) {
    setOutput(S, Out::NoResult, code != kOk);
    setOutput(S, Out::Code, code);
}

void mdlProcessParameters(SimStruct* S) {
    Work& work = workOf<Work>(S);
    HeldDialog& dialog = work.dialog;
    takeParams(S, dialog.scalars);
    holdElements(paramArray(S, Param::FurtherFrequencies), dialog.further);
    const double base = dialog.scalars[Param::BaseFrequency];
    const double periods = dialog.scalars[Param::Periods];
    const double harmonics = dialog.scalars[Param::Harmonics];
    const bool harmonic = harmonics > 0;
    const std::size_t furtherCount = paramArray(S, Param::FurtherFrequencies).size();
    const double radiansPerUnit = dialog.scalars[Param::InHertz] == 1 ? 2 * std::numbers::pi : 1;
    const double stepTime = blkStepTime(S);

    const double wanted = harmonic ? harmonics : static_cast<double>(furtherCount + 1);
    // Without harmonics an empty list still leaves the base frequency, so the count is 1. Anything
    // above 16 is cut off.
    work.frequencyCount = std::clamp(toInt(wanted), 1, kMostFrequencies);
    work.longestWindow = 0;
    for (int index = 0; index < work.frequencyCount; ++index) {
        // Base 50 with 3 harmonics gives 50, 100 and 150. Without harmonics the base comes first,
        // and index 1 takes element 0 of the further frequencies.
        const double given = harmonic || index == 0 ? (index + 1) * base : dialog.further[index - 1];
        // The frequency goes in as radians per sample: 50 Hz at a step of 1 ms is 50·2π·0.001,
        // about 0.314.
        work.windows[index] = windowFor(given * radiansPerUnit * stepTime, periods);
        work.longestWindow = std::max(work.longestWindow, work.windows[index].length);
    }
}

// The failure stands until a reset, also when the frequency is corrected.
void checkFirstFrequency(SimStruct* S, Work& work) {
    // Length 0 marks a frequency without a window. It is an error for the first one alone;
    // slideAll holds the others at zero.
    if (work.windows[0].length == 0) {
        work.phase = Phase::Failed;
        showCode(S, kErrInvalidKind);
    }
}

void enter(Work& work, Phase phase) {
    work.phase = phase;
    work.samplesInWindow = 0;
}

// At the model start this runs for four steps, and the fourth opens the first window, so the fifth
// sample is the first to be transformed. After a later reset the count is already used up, and one
// pass is enough.
void startUp(SimStruct* S, Work& work) {
    // Clears both sets of transforms, since slideAll carries on from whatever the arrays hold.
    work.results = {};
    showCode(S, kStartingUp);
    for (int index = 0; index < work.frequencyCount; ++index) {
        const auto& [length, perStep, atEntry] = work.windows[index];
        blkPrintf("HARMSCAN(%i): A=%lf, B=%lf, C=%lf, D=%lf, M=%lf\n", index, perStep.real(), perStep.imag(),
                  atEntry.real(), atEntry.imag(), static_cast<double>(length));
    }
    if (work.startingStepsLeft == 0)
        enter(work, Phase::FirstWindow);
}

// Slides the transforms from element `first` on, which have taken in `samplesTaken` samples with this one.
void slideAll(Work& work, int first, int samplesTaken, double sample) {
    for (int index = 0; index < work.frequencyCount; ++index) {
        const AnalysisWindow& window = work.windows[index];
        double& real = work.results.real.data[first + index];
        double& imaginary = work.results.imaginary.data[first + index];
        if (window.length == 0) {
            real = imaginary = 0;  // it may have been disabled during the run
            continue;
        }
        // With the newest sample at -1, a window of 20 covers -20 to -1, and the sample that has
        // just dropped out is at -21. Until the window has filled, nothing is taken out: older
        // samples in the FIFO, such as those from before a reset, were not added to this
        // transform.
        const double leaving = samplesTaken > window.length ? blkFifoPeek(work.samples, -window.length - 1) : 0;
        slide(real, imaginary, window, sample, leaving);
    }
}

void fillFirstWindow(Work& work, double sample) {
    slideAll(work, kCurrent, ++work.samplesInWindow, sample);
    // Entering Running sets the count back to 0, which is where the fresh transforms begin. The
    // first results follow with the next sample.
    if (work.samplesInWindow >= work.longestWindow)
        enter(work, Phase::Running);
}

void showResults(SimStruct* S, Work& work) {
    Results& results = work.results;
    const double phaseUnit = work.dialog.scalars[Param::PhaseUnit];
    const double unitsPerRadian = phaseUnit == kPhaseInDegrees ? kDegreesPerRadian : 1;
    double harmonicPower = 0;
    for (int index = 0; index < work.frequencyCount; ++index) {
        const double real = results.real.data[index];
        const double imaginary = results.imaginary.data[index];
        const double power = square(real) + square(imaginary);
        results.amplitudes.data[index] = std::sqrt(power);
        // With a unit of 0 or below the phases are left as they are.
        if (phaseUnit > 0)
            results.phases.data[index] = std::atan2(imaginary, real) * unitsPerRadian;
        harmonicPower += index > 0 ? power : 0;
    }
    const double fundamental = results.amplitudes.data[0];
    // A fundamental of 10 with harmonics of 3 and 4 has a harmonic power of 25, so the distortion
    // is 100·5/10 = 50 percent. With a fundamental of zero the output is not written, which avoids
    // the division.
    if (work.dialog.scalars[Param::Harmonics] > 1 && fundamental != 0)
        setOutput(S, Out::Distortion, 100 * std::sqrt(harmonicPower) / fundamental);
    setOutput(S, Out::Amplitude, fundamental);
    showCode(S, kOk);
}

void renewTransforms(Work& work) {
    for (auto* parts : {&work.results.real.data, &work.results.imaginary.data}) {
        std::copy_n(parts->begin() + kFresh, work.frequencyCount, parts->begin() + kCurrent);
        // Clears all 16 elements and not just those in use, so that nothing old is left when the
        // number of frequencies grows later.
        std::fill_n(parts->begin() + kFresh, kMostFrequencies, 0.0);
    }
    work.samplesInWindow = 0;
}

void analyse(SimStruct* S, Work& work, double sample) {
    constexpr int kMoreThanAnyWindow = kLongestWindow + 1;
    // The current transforms already have a full window behind them. A count above the longest
    // window makes slideAll take out the leaving sample at once.
    slideAll(work, kCurrent, kMoreThanAnyWindow, sample);
    slideAll(work, kFresh, ++work.samplesInWindow, sample);
    showResults(S, work);
    // The fresh transforms have now seen the longest window. With windows of 20 and 10 samples
    // both are complete, as the shorter one has been sliding since its 11th sample.
    if (work.samplesInWindow >= work.longestWindow)
        renewTransforms(work);
}

void mdlInitializeConditions(SimStruct* S) {
    Work& work = workOf<Work>(S);
    setOutput(S, Out::Amplitudes, publishArray(work.results.amplitudes, S));
    setOutput(S, Out::Phases, publishArray(work.results.phases, S));
    setOutput(S, Out::RealParts, publishArray(work.results.real, S));
    setOutput(S, Out::ImaginaryParts, publishArray(work.results.imaginary, S));
    blkFifoFill(work.samples, 0);
    mdlProcessParameters(S);
    checkFirstFrequency(S, work);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeInputs(S, work.inputs);
    // Repeated here because a change of parameters can take away the first window during the run.
    // It stands before the reset, so that a reset still leaves the phase Failed.
    checkFirstFrequency(S, work);
    if (work.inputs.isSet(In::Reset)) {
        enter(work, Phase::Starting);
        // The sample of a reset step is neither stored nor counted.
        return;
    }
    const double sample = work.inputs[In::Signal];
    // Stored before the phases are served, because the offsets in slideAll count back from this
    // sample.
    blkFifoPush(work.samples, sample);
    work.startingStepsLeft = std::max(work.startingStepsLeft - 1, 0);
    switch (work.phase) {
    case Phase::Starting: startUp(S, work); break;
    case Phase::FirstWindow: fillFirstWindow(work, sample); break;
    case Phase::Running: analyse(S, work, sample); break;
    case Phase::Failed: break;
    }
}

constexpr InputDecl kInputNames[] = {{"signal"}, {"reset", kOption}};

constexpr const char* kOutputNames[] = {"amplitude", "distortion",     "amplitudes", "phases",
                                        "realParts", "imaginaryParts", "noResult",   "code"};

}  // namespace

extern const BlockType kHarmscan = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlProcessParameters = mdlProcessParameters,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
