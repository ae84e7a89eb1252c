// The library's instructions for mathematics, time, random numbers, tracing and signal quality, and the way to the
// rest.
#include "blocks/special/qorlang/library/library.hpp"

#include <algorithm>
#include <random>

#include "os/clock.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::script {
namespace {

// The values of errno that the message shows.
constexpr int kDomainError = 33;
constexpr int kRangeError = 34;

constexpr int kRandomBits = 15;
constexpr int kI2cOperands = 6;

std::mt19937& randomGenerator() {
    static std::mt19937 generator;
    return generator;
}

double nextRandomNumber() {
    const auto bits = static_cast<int>(randomGenerator()() >> (std::mt19937::word_size - kRandomBits));
    return std::ldexp(bits, -kRandomBits);
}

// An error is told from the values, since C libraries differ in what they report.
void deliverMath(Run& run, int operandCount, double value) {
    const double first = top(run, operandCount - 1);
    const double last = top(run);
    replaceOperands(run, operandCount, value);
    const bool isOutsideDomain = std::isnan(value) && !std::isnan(first) && !std::isnan(last);
    if (!isOutsideDomain && !(std::isinf(value) && allFinite(first, last)))
        return;
    blkPrintf("QORLANG: numeric error (PC=%i, SP=%i, errno=%i)\n", run.pc, run.sp,
              isOutsideDomain ? kDomainError : kRangeError);
    abandon(run, kErrNumeric);
}

void splitExponent(Run& run) {
    int exponent = 0;
    if (std::isfinite(top(run)))
        top(run) = std::frexp(top(run), &exponent);
    push(run, exponent);
}

void trace(Run& run, int id) {
    constexpr int kDigits = 6;
    std::string value;
    appendReal(value, top(run), std::chars_format::general, kDigits);
    for (char& character : value)
        character = character >= 'a' ? static_cast<char>(character - 'a' + 'A') : character;
    blkPrintf("ILL_TRACE %u: lpc=%i, lsp=%i, rval=%s\n", static_cast<unsigned>(id), run.pc, run.sp, value.c_str());
}

void storeSystemTime(Run& run) {
    const os::CalendarTime now = os::utcNow();
    const std::array values = {now.year, now.month,  now.day,    now.weekday,
                               now.hour, now.minute, now.second, now.millisecond};
    const CellRange cells = {integerAt(run, 0), std::ssize(values)};
    if (!admits(run, {vital(cells.start >= 0), expected(liesBelow(cells, std::ssize(run.stack) - 1), kErrStack),
                      vital(liesIn(cells, run.stack), kErrStack)}))
        return;
    std::ranges::copy(values, cellsOf(cells, run.stack).begin());
    pop(run);
}

void sleep(Run& run) {
    constexpr double kMillisecondsPerSecond = 1000;
    os::sleepFor(toInteger(pop(run) * kMillisecondsPerSecond));
}

// There is no bus in a simulation.
void refuseI2c(Run& run) {
    if (admits(run, {expected(run.sp > kI2cOperands + 1), vital(run.sp >= kI2cOperands - 1)}))
        replaceOperands(run, kI2cOperands, kErrNotSupported);
}

}  // namespace

void restartRandomNumbers() {
    randomGenerator().seed(0);
}

bool executeLibraryInstruction(Run& run, Word word) {
    const Opcode opcode = opcodeOf(word);
    const int operand = operandOf(word);
    switch (opcode) {
    case Opcode::Pow: deliverMath(run, 2, std::pow(top(run, 1), top(run))); break;
    case Opcode::Atan2: deliverMath(run, 2, std::atan2(top(run, 1), top(run))); break;
    case Opcode::Fmod: deliverMath(run, 2, std::fmod(top(run, 1), top(run))); break;
    case Opcode::Ldexp: deliverMath(run, 2, std::ldexp(top(run, 1), toInteger(top(run)))); break;
    case Opcode::Frexp: splitExponent(run); break;
    case Opcode::Random: push(run, nextRandomNumber()); break;

    case Opcode::PushCells:
    case Opcode::PushData:
    case Opcode::PushLongs:
    case Opcode::PushReals: pushCopies(run, opcode); break;
    case Opcode::CopyCells: copyCells(run); break;
    case Opcode::RepeatTop: repeatTop(run, operand); break;
    case Opcode::FillCells: fillCells(run); break;
    case Opcode::PropagateQuality:
    case Opcode::MinOfList:
    case Opcode::MaxOfList:
    case Opcode::SumOfList: reduceList(run, opcode, operand); break;
    case Opcode::MinOfArray:
    case Opcode::MaxOfArray:
    case Opcode::SumOfArray: reduceArray(run, opcode); break;
    case Opcode::PolyOfList: polynomialOfList(run, operand); break;
    case Opcode::PolyOfArray: polynomialOfArray(run); break;
    case Opcode::DotProduct:
    case Opcode::Convolution:
    case Opcode::StridedDotProduct: multiplyArrays(run, opcode); break;

    case Opcode::Period: push(run, run.machine.period()); break;
    case Opcode::CurrentTime: push(run, run.machine.time); break;
    case Opcode::ElapsedTime: top(run) = run.machine.time - top(run); break;
    case Opcode::GetSystemTime: storeSystemTime(run); break;
    case Opcode::Sleep: sleep(run); break;
    case Opcode::Trace: trace(run, operand); break;

    // The signals of a simulation have no quality: every one is good.
    case Opcode::GetQuality: push(run, kQualityGood); break;
    case Opcode::SetQuality: pop(run); break;

    case Opcode::LoadValue: loadValue(run, operand); break;
    case Opcode::SaveValue: saveValue(run, operand); break;
    case Opcode::Open: openHandle(run, operand); break;
    case Opcode::Close: closeHandle(run); break;
    case Opcode::GetOptions:
    case Opcode::SetOptions: exchangeOptions(run, opcode); break;
    case Opcode::Accept: acceptConnection(run); break;
    case Opcode::Receive:
    case Opcode::Send: transferBytes(run, opcode); break;
    case Opcode::I2c: refuseI2c(run); break;
    case Opcode::Archive:
    case Opcode::ReceiveFrom:
    case Opcode::SendTo: break;

    default:
        const MathFunction function = mathFunctionOf(opcode);
        if (!function)
            return false;
        deliverMath(run, 1, function(top(run)));
    }
    return true;
}

}  // namespace qor::script
