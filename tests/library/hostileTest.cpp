// Hostile values on every input and parameter of every module, and of the blocks whose values it reads.
// A model may be refused or stopped. It may not crash, hang, allocate without bound or put out a set-point that is
// not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <ranges>
#include <utility>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "host/functions.hpp"
#include "tests/library/resources.hpp"
#include "tests/library/trial.hpp"
#include "tests/support/soundness.hpp"

namespace qor::test {
namespace {

using host::ParamValue;
using Kind = ParamValue::Kind;

constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kHostileValues[] = {kNaN, kInfinity, -kInfinity, kLargest, 1e300, -1e300, kSmallest, 0, -1, 0x1p31};

constexpr int64_t kMostBytesOfARun = 64 << 20;

enum class When { FromTheStart, FromMidRun, ForOneStep };

const char* nameOf(When when) {
    if (when == When::FromTheStart)
        return "from the start";
    return when == When::FromMidRun ? "from mid-run on" : "for one step";
}

std::string textOf(const ParamValue& value) {
    return host::textOfArray(host::arrayOf(value).get(), value.kind);
}

// What a parameter is replaced with

ParamValue number(double value) {
    return {Kind::Number, 1, {value}};
}

ParamValue matrix(size_t rows, Row numbers) {
    return {Kind::Matrix, numbers.empty() ? 0 : rows, std::move(numbers)};
}

ParamValue text(std::string text) {
    return {.kind = Kind::Text, .text = std::move(text)};
}

std::vector<ParamValue> withHostileElements(const ParamValue& given) {
    std::vector<ParamValue> values;
    for (size_t element = 0; element < given.numbers.size(); ++element)
        for (const double hostile : kHostileValues) {
            values.push_back(given);
            values.back().numbers[element] = hostile;
        }
    return values;
}

std::vector<ParamValue> ofWrongShapes(const ParamValue& given) {
    constexpr size_t kLong = 5000;  // longer than any buffer
    constexpr size_t kSide = 40;    // more rows and columns than any matrix has
    if (given.kind == Kind::Text)
        return {text(""), text("no such thing %s%n"), text(std::string(kLong, 'x')), number(1), matrix(0, {})};

    const auto resized = [&](size_t rows, size_t columns) {
        Row numbers = given.numbers;
        numbers.resize(rows * columns, numbers.back());
        return matrix(rows, numbers);
    };
    std::vector<ParamValue> values = {resized(0, 0), text("text"), text(""), resized(kSide, kSide)};
    if (given.kind == Kind::Matrix) {
        const size_t rows = given.rows;
        const size_t columns = given.numbers.size() / rows;
        values.insert(values.end(), {resized(1, 1), resized(columns, rows), resized(rows, columns - 1),
                                     resized(rows, columns + 1), resized(rows + 1, columns), resized(1, kLong)});
    }
    return values;
}

// Strangers: a source of each kind of address, ahead of all other blocks.

constexpr const char* kStrangers[] = {"strangeAxisPower:0", "strangeGroup:0", "strangeTable:6", "strangeArray:0"};
constexpr ReferenceKind kAllKinds[] = {ReferenceKind::Axis, ReferenceKind::Group, ReferenceKind::CamTable,
                                       ReferenceKind::Array};

Model withStrangers(Model model) {
    const auto ownBlocks = std::ssize(model.blocks);
    addAxis(model, "strangeAxis");
    model.add("strangeGroup", "QM_AxesGroup", {}, numbered({2, 2, 2, 100, 400, 0}));
    model.add("strangeTable", "MCK_CamTableSelect", {0, 0, 1},
              numbered({1, 2, 0}) + Params{{"mValues", Row{0, 1, 2}}, {"sValues", Row{0, 1, 3}}});
    addArray(model, "strangeArray", Row{1});
    std::ranges::rotate(model.blocks, model.blocks.begin() + ownBlocks);
    return model;
}

// The sweep

struct SetPoint {
    const std::string* block;
    const double* signal;
};

std::vector<SetPoint> setPointsOf(const Trial& trial) {
    std::vector<SetPoint> setPoints;
    for (const auto& block : trial.simulation.blocks)
        if (block->entry->type == "QM_Axis" || block->entry->type == "QM_AxisSpline")
            for (const double* output : block->outputPointers)
                setPoints.push_back({&block->entry->name, output});
    return setPoints;
}

struct Sweep {
    explicit Sweep(const Variant& variant) : variant(variant), stage(variant) {}

    Variant variant;
    Stage stage;
    host::Model amongStrangers = stage.read(withStrangers(stage.working.model));
    TempFolder notes;
    std::ofstream note{notes.file("attack.txt")};
    int runs = 0;
};

// `interfere` is called before the start and before every step.
template <class Interfere>
void expectSurvival(Sweep& sweep, const std::string& attack, const host::Model& description, Interfere interfere) {
    constexpr size_t kNoteLength = 200;
    std::string line = nameOf(sweep.variant) + ": " + attack;
    line.resize(kNoteLength, ' ');
    sweep.note.seekp(0) << line << std::endl;
    ++sweep.runs;

    const int64_t bytesBefore = allocationsSoFar().bytes;
    Trial trial(sweep.stage, description);
    if (trial.failure)
        return;
    const std::vector<SetPoint> setPoints = setPointsOf(trial);
    interfere(trial);
    for (trial.start(); trial.isRunning();) {
        interfere(trial);
        trial.step();
        for (const auto& [block, signal] : setPoints)
            if (!std::isfinite(*signal))
                FAIL() << line << '\n' << *block << " puts out " << *signal << " at " << trial.simulation.time;
    }
    EXPECT_LT(allocationsSoFar().bytes - bytesBefore, kMostBytesOfARun) << line;
}

// `sourceIn` gives the signal that takes the place of the input's own.
template <class Source>
void attackInput(Sweep& sweep, const host::Model& description, const std::string& block, size_t port,
                 const std::string& what, Source sourceIn) {
    for (const When when : {When::FromTheStart, When::FromMidRun, When::ForOneStep}) {
        const std::string attack = block + " input " + std::to_string(port) + ' ' + nameOf(when) + ": " + what;
        const double* own = nullptr;
        expectSurvival(sweep, attack, description, [&](Trial& trial) {
            if (trial.isAt(when == When::FromTheStart ? 0 : kMidRun))
                own = std::exchange(trial.block(block).inputPointers[port], sourceIn(trial));
            else if (when == When::ForOneStep && trial.isAt(kMidRun + kModelStep))
                trial.block(block).inputPointers[port] = own;
        });
    }
}

// Numbers that the test of an address by its bits alone took for one: no sign, no exponent, a multiple of 8.
std::vector<double> lookalikeAddresses() {
    constexpr uint64_t kLowestAddress = 65536;
    constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;
    constexpr uint64_t kAligned = ~uint64_t{7};
    std::vector<double> lookalikes;
    for (int bit = 3; bit < 52; ++bit)  // a subnormal number of every size
        lookalikes.push_back(std::bit_cast<double>((uint64_t{1} << bit) | (uint64_t{1} << (bit - 3))));
    std::mt19937_64 random(20261229);
    for (int draw = 0; draw < 8; ++draw)
        lookalikes.push_back(std::bit_cast<double>(std::max(random() & kMantissa & kAligned, kLowestAddress)));
    return lookalikes;
}

double shiftedBits(double signal, int64_t bytes) {
    return std::bit_cast<double>(std::bit_cast<int64_t>(signal) + bytes);
}

// The inputs that carry a reference while the model runs, with the value each had: once that model has ended and its
// memory is freed, the value is the reference of a block that no longer lives.
using ReferenceInputs = std::vector<std::pair<size_t, double>>;

std::map<std::string, ReferenceInputs> referenceInputsOf(const Stage& stage, const std::vector<std::string>& blocks) {
    std::map<std::string, ReferenceInputs> found;
    Trial ended(stage);
    for (ended.start(); ended.isRunning() && !ended.isAt(kMidRun);)
        ended.step();
    for (const std::string& block : blocks) {
        const std::vector<const double*>& inputs = ended.block(block).inputPointers;
        for (size_t port = 0; port < inputs.size(); ++port)
            if (isReference(*inputs[port]))
                found[block].emplace_back(port, *inputs[port]);
    }
    return found;
}

void attackInputs(Sweep& sweep, const Trial& undisturbed, const std::string& block, const ReferenceInputs& references) {
    static constexpr double kOrdinary = 70000.5;
    static const std::vector<double> kLookalikes = lookalikeAddresses();
    const auto attackWith = [&](size_t port, const double& value) {
        attackInput(sweep, sweep.stage.description, block, port, textOf(number(value)),
                    [&](const Trial&) { return &value; });
    };
    for (size_t port = 0; port < undisturbed.block(block).inputPointers.size(); ++port)
        for (const double& value : kHostileValues)
            attackWith(port, value);

    for (const auto& [port, ended] : references) {
        attackWith(port, kOrdinary);
        attackWith(port, ended);
        for (const double& lookalike : kLookalikes)
            attackWith(port, lookalike);
        for (const char* stranger : kStrangers) {
            attackInput(sweep, sweep.amongStrangers, block, port, stranger,
                        [&](const Trial& trial) { return &trial.signal(stranger); });
            for (const int64_t bytes : {-8, 1, 8}) {
                double beside = 0;
                attackInput(sweep, sweep.amongStrangers, block, port, std::string(stranger) + std::to_string(bytes),
                            [&](const Trial& trial) { return &(beside = shiftedBits(trial.signal(stranger), bytes)); });
            }
        }
    }
}

void attackParameter(Sweep& sweep, size_t place, size_t index, const ParamValue& value) {
    host::Model description = sweep.stage.description;
    const std::string& block = description.blocks[place].name;
    host::ParamEntry& param = description.blocks[place].params[index];
    const std::string text = textOf(value);
    const auto attack = [&](When when) { return block + ' ' + param.key + ' ' + nameOf(when) + ": " + text; };

    // The host itself refuses a text for a number.
    expectSurvival(sweep, attack(When::FromMidRun), description, [&](Trial& trial) {
        if (trial.isAt(kMidRun))
            host::setParameter(trial.simulation, description.name + '/' + block, param.key, text);
    });
    param.value = value;
    expectSurvival(sweep, attack(When::FromTheStart), description, [](Trial&) {});
}

void attackParameters(Sweep& sweep, size_t place) {
    std::vector<host::ParamEntry>& params = sweep.stage.description.blocks[place].params;
    for (size_t index = 0; index < params.size(); ++index) {
        ParamValue& given = params[index].value;
        const Kind kind = given.kind;
        if (kind == Kind::CheckBox)
            given.kind = Kind::Number;  // or the host would let nothing through but "on" and "off"
        for (const auto replacements : {withHostileElements, ofWrongShapes})
            for (const ParamValue& value : replacements(given))
                attackParameter(sweep, place, index, value);
        given.kind = kind;
    }
}

// Couplings and phasing: whatever happens to them in mid-run, the slave is left on a motion that agrees with itself.
// An MCK_ coupling reads its parameters at every use, so an edit to a value that is not finite ends it with -700 in
// the step in which it is seen. A reference other than the slave's that goes missing ends a coupling that drives the
// slave, which then coasts; a phase shift runs on.

struct CouplingPorts {
    const char* module;
    size_t slaveInput;
    size_t errorIdOutput;
    bool readsDialog = false;
};

constexpr CouplingPorts kCouplings[] = {
    {"MC_GearIn", 1, 7},          {"MCK_GearIn", 1, 7, true},
    {"MC_GearInPos", 1, 8},       {"MCK_GearInPos", 1, 8, true},
    {"MC_CombineAxes", 2, 8},     {"MCK_CombineAxes", 2, 8, true},
    {"MC_CamIn", 1, 7},           {"MCK_CamIn", 1, 7, true},
    {"MC_PhasingAbsolute", 1, 7}, {"MCK_PhasingAbsolute", 1, 7},
    {"MC_PhasingRelative", 1, 7}, {"MCK_PhasingRelative", 1, 7},
};

const CouplingPorts* couplingOf(const Variant& variant) {
    const auto* found = std::ranges::find(kCouplings, variant.module, &CouplingPorts::module);
    return found != std::end(kCouplings) ? found : nullptr;
}

struct Watched {
    Motion slave = {.step = kModelStep, .position = {}, .velocity = {}, .acceleration = {}};
    Column errorIds;
};

// `interfere` is called before every step.
template <class Interfere>
Watched watchSlave(Sweep& sweep, const CouplingPorts& coupling, Interfere interfere) {
    Watched watched;
    Trial trial(sweep.stage, sweep.stage.description);
    if (trial.failure) {
        ADD_FAILURE() << trial.failure->cause;
        return watched;
    }
    const std::vector<double*>& slave = trial.block("slave").outputPointers;
    const double* errorId = trial.block(kSubject).outputPointers[coupling.errorIdOutput];
    for (trial.start(); trial.isRunning();) {
        interfere(trial);
        trial.step();
        watched.slave.position.push_back(*slave[1]);
        watched.slave.velocity.push_back(*slave[2]);
        watched.slave.acceleration.push_back(*slave[3]);
        watched.errorIds.push_back(*errorId);
    }
    return watched;
}

constexpr size_t kAttackStep = static_cast<size_t>(kMidRun / kModelStep + 0.5);

// Within the slave's system limits, from the step before the attack until the subject starts again.
testing::AssertionResult slaveIsSound(const Sweep& sweep, const Watched& watched) {
    const bool modulo = sweep.variant.mechanics == Mechanics::TrapezoidModulo;
    return isSound(watched.slave, {.velocity = 200,
                                   .acceleration = 1000,
                                   .period = modulo ? 2000.0 : 0.0,
                                   .begin = kAttackStep - 1,
                                   .end = static_cast<size_t>(kAgainTime / kModelStep + 0.5)});
}

void expectLiveEditRefused(Sweep& sweep, const CouplingPorts& coupling, const std::string& key, double value) {
    const std::string attack = nameOf(sweep.variant) + ": live edit of " + key + " to " + textOf(number(value));
    const std::string path = sweep.stage.description.name + '/' + kSubject;
    const Watched watched = watchSlave(sweep, coupling, [&](Trial& trial) {
        if (trial.isAt(kMidRun))
            host::setParameter(trial.simulation, path, key, textOf(number(value)));
    });
    ASSERT_GT(watched.errorIds.size(), kAttackStep + 1) << attack;
    EXPECT_EQ(watched.errorIds[kAttackStep - 1], 0) << attack << ": the coupling was not at work";
    EXPECT_EQ(firstEqual(watched.errorIds, -700, kAttackStep), kAttackStep) << attack;
    EXPECT_TRUE(slaveIsSound(sweep, watched)) << attack;
}

void expectSlaveKeptWithoutReference(Sweep& sweep, const CouplingPorts& coupling, size_t port, double value) {
    const std::string attack = nameOf(sweep.variant) + ": reference input " + std::to_string(port) +
                               " from mid-run on: " + textOf(number(value));
    const Watched watched = watchSlave(sweep, coupling, [&](Trial& trial) {
        if (trial.isAt(kMidRun))
            trial.block(kSubject).inputPointers[port] = &value;
    });
    EXPECT_TRUE(slaveIsSound(sweep, watched)) << attack;
}

void attackCoupling(Sweep& sweep, const Trial& undisturbed, const ReferenceInputs& references) {
    const CouplingPorts* coupling = couplingOf(sweep.variant);
    if (!coupling)
        return;
    for (const size_t port : references | std::views::keys)
        if (port != coupling->slaveInput)
            for (const double value : {0.0, kNaN})
                expectSlaveKeptWithoutReference(sweep, *coupling, port, value);
    if (!coupling->readsDialog)
        return;
    const size_t place = undisturbed.block(kSubject).placeInFile;
    for (const host::ParamEntry& param : sweep.stage.description.blocks[place].params)
        for (const double value : {kNaN, kInfinity, -kInfinity})
            expectLiveEditRefused(sweep, *coupling, param.key, value);
}

// The look-up that every module runs inline: no kind takes an address that is not the very one published.
TEST(References, ThoseShiftedByLessThanAWordAreNoneOfAnyKind) {
    const auto simulation = withStrangers(Model(0.01)).started();
    host::step(*simulation);
    for (const std::string stranger : kStrangers) {
        const size_t colon = stranger.find(':');
        const host::Block& block = *simulation->blocksByName.at(stranger.substr(0, colon));
        const auto bits = std::bit_cast<uint64_t>(*block.outputPointers[std::stoul(stranger.substr(colon + 1))]);
        ASSERT_TRUE(isReference(std::bit_cast<double>(bits))) << stranger;
        for (uint64_t bytes = 1; bytes < 8; ++bytes)
            for (const ReferenceKind kind : kAllKinds)
                EXPECT_FALSE(isPublished(bits + bytes, kind)) << stranger << " + " << bytes;
    }
}

class Hostile : public testing::TestWithParam<std::string> {};

TEST_P(Hostile, ValuesBreakNothing) {
    for (const Variant& variant : variantsOf(GetParam())) {
        Sweep sweep(variant);
        std::cout << "After a crash or a hang, " << sweep.notes.file("attack.txt") << " names its cause." << std::endl;
        std::vector<std::string> victims = sweep.stage.working.partners;
        victims.push_back(kSubject);

        std::map<std::string, ReferenceInputs> references = referenceInputsOf(sweep.stage, victims);
        Trial undisturbed(sweep.stage);
        ASSERT_EQ(undisturbed.run().error, "");
        undisturbed.terminate();

        for (const std::string& block : victims) {
            attackInputs(sweep, undisturbed, block, references[block]);
            attackParameters(sweep, undisturbed.block(block).placeInFile);
        }
        attackCoupling(sweep, undisturbed, references[kSubject]);
        std::cout << sweep.runs << " runs" << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(, Hostile, testing::ValuesIn(allModules()),
                         [](const testing::TestParamInfo<std::string>& module) { return module.param; });

// One NaN sample on one input, then the input's own values again. The outputs are finite again within two steps,
// and at the end of the run they are those of the undisturbed run.

// How near a family comes back to its undisturbed run, relative to 1 + the undisturbed value, and what else it keeps
// to while it does.
struct Recovery {
    double tolerance;
    // A motion may end elsewhere: a sample is not 0, so it can start a command, trip a switch or fault a drive, as
    // any other value that is not 0 does. What it may not do is stay, or make an axis jump.
    bool endsAsUndisturbed = true;
    bool axesKeepTheirLimits = false;  // no axis moves further in a step than its system limits allow
    // A pulse driver that does not know where its actuator is: in a step in which one of these inputs (a bit a port)
    // is not finite, its contacts (outputs 0 and 1) are open.
    unsigned positionPorts = 0;
};

constexpr int kStepsToFiniteOutputs = 2;

Log recordedRun(const Stage& stage, const host::Model& description, const std::function<void(Trial&)>& interfere) {
    Trial trial(stage, description);
    for (trial.start(); trial.isRunning();) {
        interfere(trial);
        trial.stepAndRecord();
    }
    EXPECT_FALSE(trial.failure) << trial.failure->cause;
    return trial.log;
}

void expectRecovery(const Log& undisturbed, const Log& disturbed, size_t badStep, Recovery recovery,
                    const std::string& attack) {
    for (const auto& [name, column] : undisturbed.columns) {
        if (!name.starts_with(kSubject + ':'))
            continue;
        const Column& seen = disturbed[name];
        ASSERT_EQ(seen.size(), column.size()) << attack << ": " << name;
        for (size_t step = badStep + kStepsToFiniteOutputs; step < column.size(); ++step)
            if (std::isfinite(column[step]) && !std::isfinite(seen[step]))
                FAIL() << attack << ": " << name << " is " << seen[step] << " in step " << step;
        const double expected = column.back();
        if (recovery.endsAsUndisturbed) {
            EXPECT_NEAR(seen.back(), expected, recovery.tolerance * (1 + std::abs(expected)))
                << attack << ": " << name << " at the end";
        }
    }
}

double paramOf(const host::BlockEntry& block, AxisParam which) {
    return block.params[static_cast<size_t>(which)].value.numbers.at(0);
}

// The largest step of a column, over the steps in which the axis is enabled; a wrapping axis counts its way.
double largestStep(const Log& log, const std::string& axis, int output, double period) {
    const Column& values = log[axis + ':' + std::to_string(output)];
    const Column& state = log[axis + ':' + std::to_string(static_cast<int>(AxisOut::State))];
    double largest = 0;
    for (size_t k = 1; k < values.size(); ++k) {
        const double step = values[k] - values[k - 1];
        if (state[k] != 0 && state[k - 1] != 0)
            largest = std::max(largest, std::abs(period > 0 ? std::remainder(step, period) : step));
    }
    return largest;
}

// A sample may start or stop a motion, but no set-point jumps: each axis keeps within its system limits, or within
// what it does without the sample. Disabled, an axis follows whatever its drive tells.
void expectAxesKeepTheirLimits(const host::Model& description, const Log& undisturbed, const Log& disturbed,
                               const std::string& attack) {
    constexpr double kMargin = 1 + 1e-6;
    for (const host::BlockEntry& axis : description.blocks) {
        if (axis.type != "QM_Axis")
            continue;
        const double range = paramOf(axis, AxisParam::PositionMax) - paramOf(axis, AxisParam::PositionMin);
        const double velocity = paramOf(axis, AxisParam::MaxVelocitySystem);
        const double acceleration =
            std::max(paramOf(axis, AxisParam::MaxAccelerationSystem), paramOf(axis, AxisParam::MaxDecelerationSystem));
        const bool wraps = paramOf(axis, AxisParam::AxisKind) == static_cast<int>(AxisKind::ModuloWrapped);
        const double period = wraps ? range : 0;
        const double step = kModelStep * static_cast<double>(axis.period);
        const struct {
            AxisOut output;
            double bound;
        } limits[] = {{AxisOut::Position, kMargin * velocity * step + kRelativeTolerance * range},
                      {AxisOut::Velocity, kMargin * acceleration * step + kRelativeTolerance * velocity}};
        for (const auto& [output, bound] : limits) {
            const int port = static_cast<int>(output);
            const double allowed = std::max(bound, largestStep(undisturbed, axis.name, port, period));
            const double seen = largestStep(disturbed, axis.name, port, period);
            EXPECT_LE(seen, allowed) << attack << ": " << axis.name << ':' << port << " jumps";
        }
    }
}

void expectRecoveryFromOneNaN(const Variant& variant, Recovery recovery) {
    const Stage stage(variant);
    const Log undisturbed = recordedRun(stage, stage.description, [](Trial&) {});
    const size_t badStep = undisturbed.stepAt(kMidRun);
    Trial probe(stage);
    const size_t ports = probe.block(kSubject).inputPointers.size();
    for (size_t port = 0; port < ports; ++port) {
        const double* own = nullptr;
        const Log disturbed = recordedRun(stage, stage.description, [&](Trial& trial) {
            std::vector<const double*>& inputs = trial.block(kSubject).inputPointers;
            if (trial.isAt(kMidRun))
                own = std::exchange(inputs[port], &kNaN);
            else if (trial.isAt(kMidRun + kModelStep))
                inputs[port] = own;
        });
        const std::string attack = nameOf(variant) + " input " + std::to_string(port);
        expectRecovery(undisturbed, disturbed, badStep, recovery, attack);
        if ((recovery.positionPorts >> port & 1U) != 0) {
            for (const int contact : {0, 1})
                EXPECT_EQ(disturbed.output(kSubject, contact)[badStep], 0) << attack << ": contact " << contact;
        }
        if (recovery.axesKeepTheirLimits)
            expectAxesKeepTheirLimits(stage.description, undisturbed, disturbed, attack);
    }
}

// A controller in a loop settles again with its process, an identification ends with a fit that a held sample has
// barely moved, and a filter of a moving signal forgets the held sample at its own pace. A pulse driver stops at once.
// A motion block ends where it would have ended, and its axes never jump on the way.
Recovery recoveryOf(const std::string& module) {
    constexpr Recovery kExact{1e-9};
    constexpr Recovery kMotion{0, false, true};
    if (module.starts_with("MC_") || module.starts_with("MCK_") || module.starts_with("QM_"))
        return kMotion;
    constexpr Recovery kSettlingInALoop{1e-6};
    constexpr Recovery kFitWithAHeldSample{1e-6};
    constexpr Recovery kFilterOfAMovingSignal{1e-3};
    constexpr Recovery kDemandAndPosition{.tolerance = 1e-9, .positionPorts = 0b11};
    constexpr Recovery kDemandIncrementAndOffset{.tolerance = 1e-9, .positionPorts = 0b111};
    if (module.starts_with("pid"))
        return kSettlingInALoop;
    if (module.starts_with("pulsectl"))
        return module == "pulsectl" ? kDemandAndPosition : kDemandIncrementAndOffset;
    if (module == "stepfit")
        return kFitWithAHeldSample;
    return module == "diffilt" ? kFilterOfAMovingSignal : kExact;
}

// The families whose rule the sweep knows.
std::vector<std::string> sampledModules() {
    std::vector<std::string> modules;
    for (const Table& table : {controlModels(), singleAxisModels(), multiAxisModels(), groupModels()})
        for (const TableRow& row : table)
            std::ranges::copy(row.modules, std::back_inserter(modules));
    return modules;
}

class NaNSample : public testing::TestWithParam<std::string> {};

TEST_P(NaNSample, LeavesNoTrace) {
    for (const Variant& variant : variantsOf(GetParam()))
        expectRecoveryFromOneNaN(variant, recoveryOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(, NaNSample, testing::ValuesIn(sampledModules()),
                         [](const testing::TestParamInfo<std::string>& module) { return module.param; });

}  // namespace
}  // namespace qor::test
