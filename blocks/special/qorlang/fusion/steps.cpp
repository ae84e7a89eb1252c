// What the fused steps do.
#include "blocks/special/qorlang/fusion/steps.hpp"

#include <type_traits>

namespace qor::script {
namespace {

template <Source kSource>
double read(Location location, const double* frame, double latest) {
    if constexpr (kSource == Source::Frame)
        return frame[location.offset];
    else if constexpr (kSource == Source::Fixed)
        return *location.fixed;
    else
        return latest;
}

// An optimised build makes this call a jump.
const Step* goOn(const Step* step, double* frame, Run& run, double latest) {
    return step[1].handler(&step[1], frame, run, latest);
}

template <Home kHome>
const Step* deliver(const Step* step, double* frame, Run& run, double value) {
    (kHome == Home::Frame ? frame[step->result.offset] : *step->result.fixed) = value;
    return goOn(step, frame, run, value);
}

// The actions

template <class Operator>
struct Unary {
    template <Source kLeft, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, double latest) {
        return deliver<kResult>(step, frame, run, Operator{}(read<kLeft>(step->left, frame, latest)));
    }
};

// Whether a result that is not finite is an error, the interpreter decides.
struct Math {
    template <Source kLeft, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, double latest) {
        const double value = step->function(read<kLeft>(step->left, frame, latest));
        return std::isfinite(value) ? deliver<kResult>(step, frame, run, value) : leaveStep(step, frame, run, 0);
    }
};

template <class Operator>
struct Binary {
    template <Source kLeft, Source kRight, Home kResult>
    static const Step* perform(const Step* step, double* frame, Run& run, double latest) {
        const std::optional<double> value =
            Operator{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest));
        return value ? deliver<kResult>(step, frame, run, *value) : leaveStep(step, frame, run, 0);
    }
};

struct FloorDivision {
    std::optional<double> operator()(double dividend, double divisor) const {
        const std::optional<double> quotient = Division{}(dividend, divisor);
        return quotient ? std::optional(std::floor(*quotient)) : std::nullopt;
    }
};

template <class Comparison, bool kOutcome>
struct Branch {
    template <Source kLeft, Source kRight>
    static const Step* perform(const Step* step, double* frame, Run& run, double latest) {
        if (Comparison{}(read<kLeft>(step->left, frame, latest), read<kRight>(step->right, frame, latest)) == kOutcome)
            return step->target;
        return goOn(step, frame, run, latest);
    }
};

// Null if it lies outside the stack.
template <Source kLeft, Source... kRight>
double* selectElement(const Step* step, const double* frame, Run& run, double latest) {
    const double base = (read<kLeft>(step->left, frame, latest) + ... + read<kRight>(step->right, frame, latest));
    const int lp1 = toRegister(base);
    const auto address = static_cast<std::size_t>(lp1 + step->operand);
    if (address >= run.stack.size())
        return nullptr;
    run.machine.registers.lp1 = lp1;
    return &run.stack[address];
}

struct LoadElement {
    template <Home kResult, Source... kBase>
    static const Step* perform(const Step* step, double* frame, Run& run, double latest) {
        const double* element = selectElement<kBase...>(step, frame, run, latest);
        return element ? deliver<kResult>(step, frame, run, *element) : leaveStep(step, frame, run, 0);
    }
};

struct StoreElement {
    template <Source kValue, Source... kBase>
    static const Step* perform(const Step* step, double* frame, Run& run, double latest) {
        double* element = selectElement<kBase...>(step, frame, run, latest);
        if (!element)
            return leaveStep(step, frame, run, 0);
        *element = read<kValue>(step->result, frame, latest);
        return goOn(step, frame, run, latest);
    }
};

// Turns places that are known at load time into the template arguments of an action, one after the other.
template <class Action, auto... kChosen>
struct Specialise {
    static Handler with() { return Action::template perform<kChosen...>; }

    template <class... Rest>
    static Handler with(Home home, Rest... rest) {
        if (home == Home::Frame)
            return Specialise<Action, kChosen..., Home::Frame>::with(rest...);
        return Specialise<Action, kChosen..., Home::Fixed>::with(rest...);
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

Handler floorDivisionHandler(Source left, Source right, Home result) {
    return Specialise<Binary<FloorDivision>>::with(left, right, result);
}

Handler branchHandler(Opcode comparison, bool outcome, Source left, Source right) {
    return withComparison(comparison, [&]<class Comparison>(Comparison) {
        return outcome ? Specialise<Branch<Comparison, true>>::with(left, right)
                       : Specialise<Branch<Comparison, false>>::with(left, right);
    });
}

Handler loadElementHandler(Source left, std::optional<Source> right, Home result) {
    return right ? Specialise<LoadElement>::with(result, left, *right) : Specialise<LoadElement>::with(result, left);
}

Handler storeElementHandler(Source left, std::optional<Source> right, Source value) {
    return right ? Specialise<StoreElement>::with(value, left, *right) : Specialise<StoreElement>::with(value, left);
}

const Step* jumpStep(const Step* step, double*, Run&, double) {
    return step->target;
}

const Step* computedJumpStep(const Step* step, double* frame, Run& run, double) {
    const int sp = run.machine.registers.lp0 + step->depth;
    const Step* next = enterFusedCode(run, toInteger(frame[step->depth]), sp - 1);
    return next ? next : leaveStep(step, frame, run, 0);
}

const Step* callStep(const Step* step, double* frame, Run& run, double) {
    int& lp0 = run.machine.registers.lp0;
    const int callerFrame = lp0;
    lp0 += step->depth + 1 - kReturnAddressOffset;
    const Step* next = enterFusedCode(run, step->operand, lp0);
    if (!next) {
        lp0 = callerFrame;
        return leaveStep(step, frame, run, 0);
    }
    run.frame[kReturnAddressOffset] = step->address + 1;
    run.frame[0] = callerFrame;
    return next;
}

// A return to the entry vector, or to any other word without an entrance, leaves just the RET to the interpreter.
const Step* returnStep(const Step* step, double* frame, Run& run, double) {
    int& lp0 = run.machine.registers.lp0;
    run.sp = lp0 + kReturnAddressOffset;
    run.pc = step->address + static_cast<int>(kEpilogue.size()) - 1;
    lp0 = toRegister(frame[0]);
    return enterFusedCode(run, toInteger(frame[kReturnAddressOffset]), run.sp - 1);
}

const Step* leaveStep(const Step* step, double*, Run& run, double) {
    run.pc = step->address;
    run.sp = run.machine.registers.lp0 + step->depth;
    return nullptr;
}

}  // namespace qor::script
