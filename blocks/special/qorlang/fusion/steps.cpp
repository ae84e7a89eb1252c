// What the fused steps do.
#include "blocks/special/qorlang/fusion/steps.hpp"

#include <type_traits>
#include <utility>

namespace qor::script {
namespace {

template <Source kSource>
double read(Location location, const double* frame, Latest latest) {
    if constexpr (kSource == Source::Frame)
        return frame[location.offset];
    else if constexpr (kSource == Source::Fixed)
        return *location.fixed;
    else
        return latest.value;
}

template <Home kHome>
double& cellAt(Location location, double* frame) {
    return kHome == Home::Frame ? frame[location.offset] : *location.fixed;
}

const Step* goOn(const Step* step, double* frame, Run& run, Latest latest) {
    return step[1].handler(&step[1], frame, run, latest.value, latest.bits, latest.held, latest.jumps);
}

int lp0Of(const double* frame, const Run& run) {
    return static_cast<int>(frame - run.stack.data());
}

const Step* jumpTo(const Step* target, double* frame, Run& run, int jumps) {
    if (--jumps > 0) [[likely]]
        return target->handler(target, frame, run, 0, 0, 0, jumps);
    run.machine.registers.lp0 = lp0Of(frame, run);
    return target;
}

// A jump to the word that the jumping step names, with the held integer. Where the chain has to end, the next one
// starts at the word's entrance, as the interpreter would come in.
[[gnu::always_inline]] inline const Step* jumpToLabel(const Step* step, double* frame, Run& run, int held, int jumps) {
    if (--jumps > 0) [[likely]]
        return step->target->handler(step->target, frame, run, 0, 0, held, jumps);
    run.machine.registers.lp0 = lp0Of(frame, run);
    return run.machine.fused.entrances[step->operand].step;
}

const Step* handBack(Run& run, int pc, int sp, int lp0) {
    run.pc = pc;
    run.sp = sp;
    run.machine.registers.lp0 = lp0;
    return nullptr;
}

// At the word of the step, since which nothing but temporaries has changed.
const Step* handBack(const Step* step, double* frame, Run& run) {
    const int lp0 = lp0Of(frame, run);
    return handBack(run, step->address, lp0 + step->depth, lp0);
}

// From the caller's LP0 to the callee's: the return address and the saved LP0 go on top.
int frameDistanceOf(const Step& call) {
    return call.depth + 2;
}

// A return hands this back to whoever called the handler of its function's first step: the call's step, which waits
// for it in the native frame, or the start of the chain, which finds the call through the run. The processor then
// predicts the way back as it does for its own returns.
const Step kReturned = {};

[[gnu::always_inline]] inline const Step* returnFrom(const Step* step, double* frame, Run& run, int jumps) {
    run.returning = {step, frame, jumps};
    return &kReturned;
}

// The way back is known from the call, as long as the two cells that it wrote below the callee's frame still say the
// same; LP0 as a cell is then the caller's again. A return takes none of the chain's jumps: it only closes the frame of
// a call, which has taken one.
[[gnu::always_inline]] inline bool closesFrame(const Step* call, const double* callee, double callerLp0, Run& run) {
    if (callee[kReturnAddressOffset] != call->extra.returnAddress || callee[0] != callerLp0) [[unlikely]]
        return false;
    run.machine.fused.lp0 = callerLp0;
    return true;
}

// Otherwise the RET is left to the interpreter; the return's step names the first word of its epilogue.
const Step* handBackReturn(Run& run) {
    const double* callee = run.returning.frame;
    const int lastWord = run.returning.step->operand + static_cast<int>(kEpilogue.size()) - 1;
    return handBack(run, lastWord, lp0Of(callee, run) + kReturnAddressOffset, toRegister(callee[0]));
}

[[gnu::always_inline]] inline const Step* returnTo(const Step* call, double* callee, double callerLp0, Run& run) {
    if (!closesFrame(call, callee, callerLp0, run)) [[unlikely]]
        return handBackReturn(run);
    return call[1].handler(&call[1], callee - frameDistanceOf(*call), run, 0, 0, 0, run.returning.jumps);
}

// For a return whose call's step has left the native stack, as at the end of a chain: the table by LP0 names the step
// that last made a frame there.
const Step* returnThroughTable(Run& run) {
    const Step* call = run.callers[run.returning.frame - run.stack.data()];
    if (!call)
        return handBackReturn(run);
    return returnTo(call, run.returning.frame, run.machine.fused.lp0 - frameDistanceOf(*call), run);
}

// The loader has given the call the step behind the prologue of its function, the frames in which that function's
// cells and SP stay in the stack, and the return address as its cell will hold it. LP0 as a cell is the caller's plus
// the distance, without a conversion. The callee's steps run as a native call, so that their return comes straight
// back here; if they end the chain instead, the call is noted for its frame, for the return in a later chain.
//
// A call may also make the copy of the step behind it, as that of the value of `f(a, b, c)` down over its arguments:
// then it goes on past that step, which stays for the returns through the table.
template <bool kCopiesValue>
const Step* call(const Step* step, double* frame, Run& run, int jumps) {
    double* callee = frame + frameDistanceOf(*step);
    if (callee < step->left.fixed || callee > step->right.fixed) [[unlikely]]
        return handBack(step, frame, run);
    double& lp0 = run.machine.fused.lp0;
    const double callerLp0 = lp0;
    callee[kReturnAddressOffset] = step->extra.returnAddress;
    callee[0] = callerLp0;
    lp0 = callerLp0 + frameDistanceOf(*step);
    const Step* next = jumpTo(step->target, callee, run, jumps);
    if (next != &kReturned) [[unlikely]] {
        run.callers[callee - run.stack.data()] = step;
        return next;
    }
    if constexpr (!kCopiesValue) {
        return returnTo(step, callee, callerLp0, run);
    } else {
        if (!closesFrame(step, callee, callerLp0, run)) [[unlikely]]
            return handBackReturn(run);
        const Step& copy = step[1];
        const double value = frame[copy.left.offset];
        frame[copy.result.offset] = value;
        return step[2].handler(&step[2], frame, run, value, 0, 0, run.returning.jumps);
    }
}

// A step's own function takes Latest whole; the compiler spreads it over registers again.
template <auto kPerform>
const Step* handlerOf(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps) {
    return kPerform(step, frame, run, {value, bits, held, jumps});
}

bool fitsFrame(const Entrance& entrance, int lp0) {
    return lp0 >= entrance.lowestFrame && lp0 <= entrance.highestFrame;
}

const Step* stepAt(const FusedCode& fused, int address, int sp, int lp0) {
    if (static_cast<std::size_t>(address) >= fused.entrances.size())
        return nullptr;
    const Entrance& entrance = fused.entrances[address];
    return fitsFrame(entrance, lp0) && !entrance.isPrologue && sp - lp0 == entrance.depth ? entrance.step : nullptr;
}

// The integers in the registers go on with the value.
template <Home kHome>
const Step* deliver(const Step* step, double* frame, Run& run, double value, Latest latest) {
    cellAt<kHome>(step->result, frame) = value;
    return goOn(step, frame, run, {value, latest.bits, latest.held, latest.jumps});
}

// The actions

template <class Operator>
struct Unary {
    template <Source kLeft, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        return deliver<kResult>(step, frame, run, Operator{}(read<kLeft>(step->left, frame, latest)), latest);
    }
};

// Whether a result that is not finite is an error, the interpreter decides.
struct Math {
    template <Source kLeft, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double value = step->extra.function(read<kLeft>(step->left, frame, latest));
        return std::isfinite(value) ? deliver<kResult>(step, frame, run, value, latest) : handBack(step, frame, run);
    }
};

template <class Operator>
struct Binary {
    template <Source kLeft, Source kRight, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const std::optional<double> value =
            Operator{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest));
        return value ? deliver<kResult>(step, frame, run, *value, latest) : handBack(step, frame, run);
    }
};

// What the conversion gives for the sum of two integers, which a double holds exactly: the sum, or the lowest integer
// if it leaves 32 bits. Without the conversions, which would lie on the path from one turn of a loop to the next.
int sumAsInteger(int held, int addend) {
    const std::int64_t sum = std::int64_t{held} + addend;
    return sum >= kLowestInteger && sum <= std::numeric_limits<int>::max() ? static_cast<int>(sum) : kLowestInteger;
}

// A bitwise operator, a shift or MOD spends its time on conversions, unless it finds its operands as integers.
template <class Operator, bool kIsHeld>
struct Bitwise {
    template <IntegerSource kSource>
    static int integerOf(const Step* step, Location location, const double* frame, Latest latest) {
        if constexpr (kSource == IntegerSource::Bits)
            return latest.bits;
        else if constexpr (kSource == IntegerSource::Held)
            return latest.held;
        else if constexpr (kSource == IntegerSource::Immediate)
            return step->extra.immediate;
        else if constexpr (kSource == IntegerSource::HeldPlusImmediate)
            return sumAsInteger(latest.held, step->extra.immediate);
        else if constexpr (kSource == IntegerSource::Latest)
            return toInteger(latest.value);
        else if constexpr (kSource == IntegerSource::Frame)
            return toInteger(frame[location.offset]);
        else
            return toInteger(*location.fixed);
    }

    template <IntegerSource kLeft, IntegerSource kRight, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const int left = integerOf<kLeft>(step, step->left, frame, latest);
        const int right = integerOf<kRight>(step, step->right, frame, latest);
        int bits = 0;
        if constexpr (std::is_same_v<Operator, Remainder>) {
            if (right == 0) [[unlikely]]
                return handBack(step, frame, run);
            bits = right == -1 ? 0 : left % right;  // the lowest integer by -1 would trap
        } else {
            bits = Operator{}(left, right);
        }
        cellAt<kResult>(step->result, frame) = bits;
        return goOn(step, frame, run, {static_cast<double>(bits), bits, kIsHeld ? bits : latest.held, latest.jumps});
    }
};

struct FloorDivision {
    std::optional<double> operator()(double dividend, double divisor) const {
        const std::optional<double> quotient = Division{}(dividend, divisor);
        return quotient ? std::optional(std::floor(*quotient)) : std::nullopt;
    }
};

// A multiplication is much faster than a division and two conversions. For a whole x, (x + 1/2) / d lies at least
// 1 / 2d from any whole number, which within 32 bits is far more than the error of the product.
template <class Operator>
struct ByConstant {
    static double nearestWhole(double value) {
        constexpr double kWithoutFraction = 0x1.8p52;
        return value + kWithoutFraction - kWithoutFraction;
    }

    static bool isWholeAndPositive(double x) {
        return x > 0 && x <= std::numeric_limits<int>::max() && nearestWhole(x) == x;
    }

    // For a whole and positive x.
    static double resultOf(const Step* step, double x) {
        const double reciprocal = step->extra.reciprocal;
        const double quotient = nearestWhole(x * reciprocal + (reciprocal - 1) / 2);
        const bool givesRest = std::is_same_v<Operator, Remainder>;
        return givesRest ? x - quotient * *step->right.fixed : quotient;
    }

    template <Source kLeft, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double x = read<kLeft>(step->left, frame, latest);
        if (!isWholeAndPositive(x)) [[unlikely]]
            return Binary<Operator>::template perform<kLeft, Source::Fixed, kResult>(step, frame, run, latest);
        return deliver<kResult>(step, frame, run, resultOf(step, x), latest);
    }
};

// A remainder by a constant and the test that takes it at once, as in `if (n % 2 == 0)`. The rest's temporary is then
// above the top of the stack and is not written; the step's result is the test's other operand.
template <class Comparison, bool kOutcome>
struct RestAndBranch {
    template <Source kLeft, Source kOther>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        using Rest = ByConstant<Remainder>;
        const double x = read<kLeft>(step->left, frame, latest);
        const std::optional<double> rest =
            Rest::isWholeAndPositive(x) ? Rest::resultOf(step, x) : Remainder{}(x, *step->right.fixed);
        if (!rest) [[unlikely]]
            return handBack(step, frame, run);
        if (Comparison{}(*rest, read<kOther>(step->result, frame, latest)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step, frame, run, {*rest, latest.bits, latest.held, latest.jumps});
    }
};

// A sum or a difference and the test that takes it at once, as the limit `N - 1 - i` of a bubble sort's inner loop.
// The temporary is then above the top of the stack and is not written; the step's result is the test's other operand.
template <class Operator, class Comparison, bool kOutcome>
struct SumAndBranch {
    template <Source kLeft, Source kRight, Home kOther>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double sum = Operator{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest));
        if (Comparison{}(sum, cellAt<kOther>(step->result, frame)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step, frame, run, {sum, latest.bits, latest.held, latest.jumps});
    }
};

template <class Comparison, bool kOutcome>
struct Branch {
    template <Source kLeft, Source kRight>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        if (Comparison{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step, frame, run, latest);
    }
};

template <class Comparison, bool kOutcome>
struct Count {
    template <Home kCounter, Home kAddend, Home kLimit>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double count = cellAt<kCounter>(step->result, frame) += cellAt<kAddend>(step->left, frame);
        if (Comparison{}(count, cellAt<kLimit>(step->right, frame)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step, frame, run, {count, latest.bits, latest.held, latest.jumps});
    }
};

// A counting loop without a body: the step that counts is the one it leads back to. The count stays in a register,
// and each turn is still one jump of the chain. The counter is neither the addend nor the limit.
template <class Comparison, bool kOutcome>
struct CountInPlace {
    template <Home kCounter, Home kAddend, Home kLimit>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        double& counter = cellAt<kCounter>(step->result, frame);
        const double addend = cellAt<kAddend>(step->left, frame);
        const double limit = cellAt<kLimit>(step->right, frame);
        double count = counter;
        int jumps = latest.jumps;
        do
            count += addend;
        while (Comparison{}(count, limit) == kOutcome && --jumps > 0);
        counter = count;
        if (jumps > 0) [[likely]]
            return goOn(step, frame, run, {count, latest.bits, latest.held, jumps});
        run.machine.registers.lp0 = lp0Of(frame, run);
        return run.machine.fused.entrances[step->operand].step;
    }
};

template <class Comparison, Side kSide>
struct Decision {
    template <Source kLeft, Source kRight>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        double& truth = frame[step->result.offset];
        if (kSide == Side::Right && truth != step->extra.neutral)
            return handBack(step, frame, run);
        if (Comparison{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest))) [[likely]] {
            truth = 1;
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        }
        truth = 0;
        return jumpToLabel(step + 1, frame, run, latest.held, latest.jumps);
    }
};

// The held integer from its cell, on the way into a stretch that expects it. The cell of a held integer holds exactly
// that integer, so that the steps may compute with the integer in its place; a cell that holds anything else is for
// the interpreter, until a bitwise operator stores into it.
template <bool kGoesOn>
struct Reload {
    template <Home kCell>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double value = cellAt<kCell>(step->left, frame);
        const int held = toInteger(value);
        if (value != held) [[unlikely]]
            return handBack(step, frame, run);
        const Step* next = kGoesOn ? step + 1 : step->target;
        return next->handler(next, frame, run, latest.value, latest.bits, held, latest.jumps);
    }
};

// Null if it lies outside the stack, or among the temporaries, some of which no step writes.
[[gnu::always_inline]] inline double* elementAt(const Step* step, const double* frame, Run& run, double base,
                                                int displacement) {
    const int lp1 = toRegister(base);
    const std::size_t address = std::ptrdiff_t{lp1} + displacement;  // a negative one becomes huge
    if (address > static_cast<std::size_t>(frame + step->depth - run.stack.data()))
        return nullptr;
    run.machine.registers.lp1 = lp1;
    return &run.stack[address];
}

template <Source kLeft, Source... kRight>
[[gnu::always_inline]] inline double* selectElement(const Step* step, const double* frame, Run& run, Latest latest,
                                                    int displacement) {
    const double base = (read<kLeft>(step->left, frame, latest) + ... + read<kRight>(step->right, frame, latest));
    return elementAt(step, frame, run, base, displacement);
}

template <Source kLeft, Source... kRight>
[[gnu::always_inline]] inline double* selectElement(const Step* step, const double* frame, Run& run, Latest latest) {
    return selectElement<kLeft, kRight...>(step, frame, run, latest, step->operand);
}

struct LoadElement {
    template <Home kResult, Source... kBase>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double* element = selectElement<kBase...>(step, frame, run, latest);
        return element ? deliver<kResult>(step, frame, run, *element, latest) : handBack(step, frame, run);
    }
};

// An element and the operator that takes it from the temporary at once, which is then above SP and not written.
template <class Operator>
struct LoadAndApply {
    template <Source kOther, Home kResult, Source... kBase>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double* element = selectElement<kBase...>(step, frame, run, latest);
        if (!element) [[unlikely]]
            return handBack(step, frame, run);
        const double value = Operator{}(read<kOther>(step->extra.cell, frame, latest), *element);
        return deliver<kResult>(step, frame, run, value, latest);
    }
};

// An element and the test that takes it at once, as in `if (v[j] > v[j + 1])`. The jump has the operand, and the
// element its displacement.
template <class Comparison, bool kOutcome>
struct LoadAndBranch {
    template <Source kOther, Source... kBase>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double* element = selectElement<kBase...>(step, frame, run, latest, step->displacement);
        if (!element) [[unlikely]]
            return handBack(step, frame, run);
        const double value = *element;
        frame[step->result.offset] = value;
        if (Comparison{}(value, read<kOther>(step->extra.cell, frame, latest)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step, frame, run, {value, latest.bits, latest.held, latest.jumps});
    }
};

struct StoreElement {
    template <Source kValue, Source... kBase>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        double* element = selectElement<kBase...>(step, frame, run, latest);
        if (!element)
            return handBack(step, frame, run);
        *element = read<kValue>(step->result, frame, latest);
        return goOn(step, frame, run, latest);
    }
};

// A store into the element that the counter selects, and the count, as in `for (j = s; j < n; j += i) f[j] = 0;`. The
// store may land on any cell of the count. The step behind is the count alone, for those who come in there.
template <class Comparison, bool kOutcome>
struct StoreAndCount {
    template <Source kValue, Home kCounter, Home kAddend, Home kLimit>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        double& counter = cellAt<kCounter>(step->result, frame);
        double* element = elementAt(step, frame, run, counter, step->displacement);
        if (!element)
            return handBack(step, frame, run);
        *element = read<kValue>(step->extra.cell, frame, latest);
        const double count = counter += cellAt<kAddend>(step->left, frame);
        if (Comparison{}(count, cellAt<kLimit>(step->right, frame)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step + 1, frame, run, {count, latest.bits, latest.held, latest.jumps});
    }
};

// The same, for a store that the count leads back to, as in a sieve. The count stays in a register; an element that
// lands on the counter gives it the value stored.
template <class Comparison, bool kOutcome>
struct StoreAndCountInPlace {
    template <Home kValue, Home kCounter, Home kAddend, Home kLimit>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        double& counter = cellAt<kCounter>(step->result, frame);
        double count = counter;
        int jumps = latest.jumps;
        bool turns = false;
        do {
            double* element = elementAt(step, frame, run, count, step->displacement);
            if (!element) [[unlikely]]
                return handBack(step, frame, run);
            const double value = cellAt<kValue>(step->extra.cell, frame);
            *element = value;
            count = (element == &counter ? value : count) + cellAt<kAddend>(step->left, frame);
            counter = count;
            turns = Comparison{}(count, cellAt<kLimit>(step->right, frame)) == kOutcome;
        } while (turns && --jumps > 0);
        if (!turns) [[likely]]
            return goOn(step + 1, frame, run, {count, latest.bits, latest.held, jumps});
        run.machine.registers.lp0 = lp0Of(frame, run);
        return run.machine.fused.entrances[step->operand].step;
    }
};

// An increment, and a test of other cells, as in `bits++` at the end of `while (x != 0)`.
template <class Comparison, bool kOutcome>
struct AddAndBranch {
    template <Home kCounter, Home kAddend, Home kLeft, Home kRight>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const double count = cellAt<kCounter>(step->result, frame) += cellAt<kAddend>(step->extra.cell, frame);
        if (Comparison{}(cellAt<kLeft>(step->left, frame), cellAt<kRight>(step->right, frame)) == kOutcome)
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);
        return goOn(step, frame, run, {count, latest.bits, latest.held, latest.jumps});
    }
};

// Where a loop of two steps finds its cells, told once on the way in.
struct PlacesOfLoop {
    static constexpr int kBitsPerSource = 3;

    static double* cell(Location location, double* frame, int encoded, int place) {
        return (encoded >> place & 1) ? location.fixed : frame + location.offset;
    }

    static IntegerSource source(int encoded, int which) {
        return static_cast<IntegerSource>(encoded >> (5 + which * kBitsPerSource) & 7);
    }

    static int integerOf(IntegerSource source, int held, int immediate) {
        if (source == IntegerSource::Held)
            return held;
        if (source == IntegerSource::Immediate)
            return immediate;
        return sumAsInteger(held, immediate);
    }
};

// The increment, its test and the bitwise store before it, for as long as the test leads back. Each turn does what the
// two steps would do in turn, with the count, the integers and the jumps left in registers.
template <class Operator, class Comparison, bool kOutcome>
struct BitwiseLoop {
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        using Places = PlacesOfLoop;
        const int encoded = step->displacement;
        const Step& bitwise = step[-1];
        double& counter = *Places::cell(step->result, frame, encoded, 0);
        const double& addend = *Places::cell(step->extra.cell, frame, encoded, 1);
        const double& left = *Places::cell(step->left, frame, encoded, 2);
        const double& right = *Places::cell(step->right, frame, encoded, 3);
        double& stored = *Places::cell(bitwise.result, frame, encoded, 4);
        const IntegerSource first = Places::source(encoded, 0);
        const IntegerSource second = Places::source(encoded, 1);
        const int immediate = bitwise.extra.immediate;
        int bits = latest.bits;
        int held = latest.held;
        int jumps = latest.jumps;
        double count = counter;
        for (;;) {
            count += addend;  // which may be any cell, the counter too, and so is read after every store
            counter = count;
            if (Comparison{}(left, right) != kOutcome)
                return goOn(step, frame, run, {count, bits, held, jumps});
            if (--jumps <= 0) [[unlikely]] {
                run.machine.registers.lp0 = lp0Of(frame, run);
                return run.machine.fused.entrances[step->operand].step;
            }
            bits = Operator{}(Places::integerOf(first, held, immediate), Places::integerOf(second, held, immediate));
            stored = bits;
            held = bits;
        }
    }
};

// The test at the end of Euclid's loop, and for as long as it leads back, the remainder and the two copies before it.
// Each turn stores what the three steps would store, but the dividend and the divisor go on in registers: the
// dividend's cell gets the divisor's, whose integer the next turn divides, and the divisor's cell gets the rest, which
// a double holds exactly. So a turn waits for nothing but the division.
template <class Comparison, bool kOutcome>
struct RemainderLoop {
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        using Places = PlacesOfLoop;
        const int encoded = step->displacement;
        const Step& remainder = step[-2];
        double& dividendCell = *Places::cell(remainder.left, frame, encoded, 0);
        double& divisorCell = *Places::cell(remainder.right, frame, encoded, 1);
        double& restCell = *Places::cell(remainder.result, frame, encoded, 2);
        const double& left = *Places::cell(step->left, frame, encoded, 3);
        const double& right = *Places::cell(step->right, frame, encoded, 4);
        if (Comparison{}(left, right) != kOutcome)
            return goOn(step, frame, run, latest);
        if (&dividendCell == &restCell || &divisorCell == &restCell || &dividendCell == &divisorCell) [[unlikely]]
            return jumpToLabel(step, frame, run, latest.held, latest.jumps);  // a frame that lies over the globals
        int jumps = latest.jumps;
        int dividend = toInteger(dividendCell);
        int divisor = toInteger(divisorCell);  // which is the held integer, if the steps hold it
        int rest = 0;
        do {
            if (--jumps <= 0) [[unlikely]] {
                run.machine.registers.lp0 = lp0Of(frame, run);
                return run.machine.fused.entrances[step->operand].step;
            }
            if (divisor == 0) [[unlikely]]
                return handBack(&remainder, frame, run);
            rest = divisor == -1 ? 0 : dividend % divisor;  // the lowest integer by -1 would trap
            const double restValue = rest;
            restCell = restValue;
            dividendCell = divisorCell;
            divisorCell = restValue;
            dividend = divisor;
            divisor = rest;
        } while (Comparison{}(left, right) == kOutcome);
        return goOn(step, frame, run, {static_cast<double>(rest), rest, rest, jumps});
    }
};

// `return x;`: the copy into the cell of the result, and the return.
struct CopyAndReturn {
    template <Source kValue, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        cellAt<kResult>(step->result, frame) = read<kValue>(step->left, frame, latest);
        return returnFrom(step, frame, run, latest.jumps);
    }
};

// A test of which one way is `return x;`, as `if (n < 2) return n;`: the return's step is made here, not reached by a
// jump. It stays for the other ways in.
template <class Comparison, bool kOutcome, bool kReturnsWhenTaken>
struct BranchAndReturn {
    template <Source kLeft, Source kRight, Source kValue>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        const bool taken =
            Comparison{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest)) == kOutcome;
        if (taken == kReturnsWhenTaken) {
            const Step* ret = kReturnsWhenTaken ? step->target : step + 1;
            frame[ret->result.offset] = read<kValue>(ret->left, frame, latest);
            return returnFrom(ret, frame, run, latest.jumps);
        }
        return taken ? jumpToLabel(step, frame, run, latest.held, latest.jumps) : goOn(step, frame, run, latest);
    }
};

// Two copies in a row. The second reads its cell, which the first may just have written.
struct CopyPair {
    template <Source kFirst, Home kFirstResult, Home kSecond, Home kSecondResult>
    static const Step* perform(const Step* step, double* frame, Run& run, Latest latest) {
        cellAt<kFirstResult>(step->result, frame) = read<kFirst>(step->left, frame, latest);
        const double value = cellAt<kSecond>(step->right, frame);
        cellAt<kSecondResult>(step->extra.cell, frame) = value;
        return goOn(step, frame, run, {value, latest.bits, latest.held, latest.jumps});
    }
};

// Turns places that are known at load time into the template arguments of an action, one after the other.
template <class Action, auto... kChosen>
struct Specialise {
    static Handler with() { return handlerOf<Action::template perform<kChosen...>>; }

    template <class... Rest>
    static Handler with(Home home, Rest... rest) {
        if (home == Home::Frame)
            return Specialise<Action, kChosen..., Home::Frame>::with(rest...);
        return Specialise<Action, kChosen..., Home::Fixed>::with(rest...);
    }

    template <class... Rest>
    static Handler with(IntegerSource source, Rest... rest) {
        switch (source) {
        case IntegerSource::Frame: return Specialise<Action, kChosen..., IntegerSource::Frame>::with(rest...);
        case IntegerSource::Fixed: return Specialise<Action, kChosen..., IntegerSource::Fixed>::with(rest...);
        case IntegerSource::Latest: return Specialise<Action, kChosen..., IntegerSource::Latest>::with(rest...);
        case IntegerSource::Bits: return Specialise<Action, kChosen..., IntegerSource::Bits>::with(rest...);
        case IntegerSource::Held: return Specialise<Action, kChosen..., IntegerSource::Held>::with(rest...);
        case IntegerSource::HeldPlusImmediate:
            return Specialise<Action, kChosen..., IntegerSource::HeldPlusImmediate>::with(rest...);
        default: return Specialise<Action, kChosen..., IntegerSource::Immediate>::with(rest...);
        }
    }

    template <class... Rest>
    static Handler with(Source source, Rest... rest) {
        if (source == Source::Frame)
            return Specialise<Action, kChosen..., Source::Frame>::with(rest...);
        if (source == Source::Fixed)
            return Specialise<Action, kChosen..., Source::Fixed>::with(rest...);
        return Specialise<Action, kChosen..., Source::Latest>::with(rest...);
    }
};

}  // namespace

const Step* enterFusedCode(Run& run) {
    const FusedCode& fused = run.machine.fused;
    int& lp0 = run.machine.registers.lp0;
    if (static_cast<std::size_t>(run.pc) >= fused.entrances.size())
        return nullptr;
    const Entrance& entrance = fused.entrances[run.pc];
    if (!entrance.isPrologue || !fitsFrame(entrance, run.sp + 1))
        return stepAt(fused, run.pc, run.sp, lp0);
    push(run, lp0);
    lp0 = run.sp;
    return entrance.step;
}

const Step* performChain(Run& run, const Step* first) {
    const int lp0 = run.machine.registers.lp0;
    run.machine.fused.lp0 = lp0;
    const Step* next = first->handler(first, &run.stack[lp0], run, 0, 0, 0, kMostJumpsInChain);
    while (next == &kReturned)
        next = returnThroughTable(run);
    return next;
}

Handler copyHandler(Source left, Home result) {
    return Specialise<Unary<std::identity>>::with(left, result);
}

Handler unaryHandler(Word word, Source left, Home result) {
    return withUnaryOperator(word,
                             [&]<class Operator>(Operator) { return Specialise<Unary<Operator>>::with(left, result); });
}

Handler mathHandler(Source left, Home result) {
    return Specialise<Math>::with(left, result);
}

Handler binaryHandler(Opcode opcode, Source left, Source right, Home result) {
    return withBinaryOperator(
        opcode, [&]<class Operator>(Operator) { return Specialise<Binary<Operator>>::with(left, right, result); });
}

Handler bitwiseHandler(Opcode opcode, IntegerSource left, IntegerSource right, Home result, bool isHeld) {
    if (opcode == Opcode::Remainder) {
        return isHeld ? Specialise<Bitwise<Remainder, true>>::with(left, right, result)
                      : Specialise<Bitwise<Remainder, false>>::with(left, right, result);
    }
    return withBitwiseOperator(opcode, [&]<class Operator>(Operator) {
        return isHeld ? Specialise<Bitwise<Operator, true>>::with(left, right, result)
                      : Specialise<Bitwise<Operator, false>>::with(left, right, result);
    });
}

Handler reloadHandler(Home cell, bool goesOn) {
    return goesOn ? Specialise<Reload<true>>::with(cell) : Specialise<Reload<false>>::with(cell);
}

Handler floorDivisionHandler(Source left, Source right, Home result) {
    return Specialise<Binary<FloorDivision>>::with(left, right, result);
}

Handler constantDivisorHandler(Opcode opcode, Source left, Home result) {
    return opcode == Opcode::Remainder ? Specialise<ByConstant<Remainder>>::with(left, result)
                                       : Specialise<ByConstant<FloorDivision>>::with(left, result);
}

Handler branchHandler(Opcode comparison, bool outcome, Source left, Source right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<Branch<Comparison, true>>::with(left, right)
                       : Specialise<Branch<Comparison, false>>::with(left, right);
    });
}

Handler countHandler(Opcode comparison, bool outcome, Home result, Home left, Home right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<Count<Comparison, true>>::with(result, left, right)
                       : Specialise<Count<Comparison, false>>::with(result, left, right);
    });
}

Handler countInPlaceHandler(Opcode comparison, bool outcome, Home result, Home left, Home right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<CountInPlace<Comparison, true>>::with(result, left, right)
                       : Specialise<CountInPlace<Comparison, false>>::with(result, left, right);
    });
}

Handler storeAndCountHandler(Opcode comparison, bool outcome, Source value, Home counter, Home addend, Home limit) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<StoreAndCount<Comparison, true>>::with(value, counter, addend, limit)
                       : Specialise<StoreAndCount<Comparison, false>>::with(value, counter, addend, limit);
    });
}

Handler storeAndCountInPlaceHandler(Opcode comparison, bool outcome, Home value, Home counter, Home addend,
                                    Home limit) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<StoreAndCountInPlace<Comparison, true>>::with(value, counter, addend, limit)
                       : Specialise<StoreAndCountInPlace<Comparison, false>>::with(value, counter, addend, limit);
    });
}

Handler addAndBranchHandler(Opcode comparison, bool outcome, Home counter, Home addend, Home left, Home right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<AddAndBranch<Comparison, true>>::with(counter, addend, left, right)
                       : Specialise<AddAndBranch<Comparison, false>>::with(counter, addend, left, right);
    });
}

int encodedPlaces(const LoopPlaces& places) {
    const auto bit = [](Home home, int place) { return (home == Home::Fixed ? 1 : 0) << place; };
    return bit(places.counter, 0) | bit(places.addend, 1) | bit(places.left, 2) | bit(places.right, 3) |
           bit(places.stored, 4) | static_cast<int>(places.first) << 5 |
           static_cast<int>(places.second) << (5 + PlacesOfLoop::kBitsPerSource);
}

Handler bitwiseLoopHandler(Opcode bitwise, Opcode comparison, bool outcome) {
    return withBitwiseOperator(bitwise, [&]<class Operator>(Operator) {
        return withComparison(comparison, [&]<class Comparison>(Comparison) {
            return outcome ? handlerOf<BitwiseLoop<Operator, Comparison, true>::perform>
                           : handlerOf<BitwiseLoop<Operator, Comparison, false>::perform>;
        });
    });
}

int encodedPlaces(const RemainderLoopPlaces& places) {
    const auto bit = [](Home home, int place) { return (home == Home::Fixed ? 1 : 0) << place; };
    return bit(places.dividend, 0) | bit(places.divisor, 1) | bit(places.rest, 2) | bit(places.left, 3) |
           bit(places.right, 4);
}

Handler remainderLoopHandler(Opcode comparison, bool outcome) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? handlerOf<RemainderLoop<Comparison, true>::perform>
                       : handlerOf<RemainderLoop<Comparison, false>::perform>;
    });
}

Handler copyAndReturnHandler(Source value, Home result) {
    return Specialise<CopyAndReturn>::with(value, result);
}

Handler branchAndReturnHandler(Opcode comparison, bool outcome, Source left, Source right, bool returnsWhenTaken,
                               Source value) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        const auto specialised = [&]<bool kOutcome, bool kWhenTaken>() {
            return Specialise<BranchAndReturn<Comparison, kOutcome, kWhenTaken>>::with(left, right, value);
        };
        if (outcome)
            return returnsWhenTaken ? specialised.template operator()<true, true>()
                                    : specialised.template operator()<true, false>();
        return returnsWhenTaken ? specialised.template operator()<false, true>()
                                : specialised.template operator()<false, false>();
    });
}

Handler copyPairHandler(Source first, Home firstResult, Home second, Home secondResult) {
    return Specialise<CopyPair>::with(first, firstResult, second, secondResult);
}

Handler decisionHandler(Opcode comparison, Side side, Source left, Source right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return side == Side::Left ? Specialise<Decision<Comparison, Side::Left>>::with(left, right)
                                  : Specialise<Decision<Comparison, Side::Right>>::with(left, right);
    });
}

Handler loadElementHandler(Source left, std::optional<Source> right, Home result) {
    return right ? Specialise<LoadElement>::with(result, left, *right) : Specialise<LoadElement>::with(result, left);
}

Handler storeElementHandler(Source left, std::optional<Source> right, Source value) {
    return right ? Specialise<StoreElement>::with(value, left, *right) : Specialise<StoreElement>::with(value, left);
}

Handler loadAndApplyHandler(Opcode opcode, Source other, Home result, Source left, std::optional<Source> right) {
    const auto with = [&]<class Operator>(Operator) {
        return right ? Specialise<LoadAndApply<Operator>>::with(other, result, left, *right)
                     : Specialise<LoadAndApply<Operator>>::with(other, result, left);
    };
    switch (opcode) {
    case Opcode::Add: return with(std::plus<>{});
    case Opcode::Subtract: return with(std::minus<>{});
    case Opcode::Multiply: return with(std::multiplies<>{});
    default: return Handler{};
    }
}

Handler restAndBranchHandler(Opcode comparison, bool outcome, Source left, Source other) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<RestAndBranch<Comparison, true>>::with(left, other)
                       : Specialise<RestAndBranch<Comparison, false>>::with(left, other);
    });
}

Handler sumAndBranchHandler(Opcode opcode, Opcode comparison, bool outcome, Source left, Source right, Home other) {
    if (opcode != Opcode::Add && opcode != Opcode::Subtract)
        return Handler{};
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        const auto with = [&]<class Operator>(Operator) {
            return outcome ? Specialise<SumAndBranch<Operator, Comparison, true>>::with(left, right, other)
                           : Specialise<SumAndBranch<Operator, Comparison, false>>::with(left, right, other);
        };
        return opcode == Opcode::Add ? with(std::plus<>{}) : with(std::minus<>{});
    });
}

Handler loadAndBranchHandler(Opcode comparison, bool outcome, Source other, Source left, std::optional<Source> right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        const auto with = [&]<bool kOutcome>(std::bool_constant<kOutcome>) {
            using Action = LoadAndBranch<Comparison, kOutcome>;
            return right ? Specialise<Action>::with(other, left, *right) : Specialise<Action>::with(other, left);
        };
        return outcome ? with(std::true_type{}) : with(std::false_type{});
    });
}

const Step* jumpStep(const Step* step, double* frame, Run& run, double, int, int held, int jumps) {
    return jumpToLabel(step, frame, run, held, jumps);
}

const Step* computedJumpStep(const Step* step, double* frame, Run& run, double, int, int, int jumps) {
    const int lp0 = lp0Of(frame, run);
    const Step* target = stepAt(run.machine.fused, toInteger(frame[step->depth]), lp0 + step->depth - 1, lp0);
    return target ? jumpTo(target, frame, run, jumps) : handBack(step, frame, run);
}

const Step* callStep(const Step* step, double* frame, Run& run, double, int, int, int jumps) {
    return call<false>(step, frame, run, jumps);
}

const Step* callAndCopyStep(const Step* step, double* frame, Run& run, double, int, int, int jumps) {
    return call<true>(step, frame, run, jumps);
}

const Step* returnStep(const Step* step, double* frame, Run& run, double, int, int, int jumps) {
    return returnFrom(step, frame, run, jumps);
}

const Step* leaveStep(const Step* step, double* frame, Run& run, double, int, int, int) {
    return handBack(step, frame, run);
}

}  // namespace qor::script
