// What the arithmetic instructions compute. The interpreter and the fused steps both take it from here.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "blocks/special/qorlang/ill/conventions.hpp"

namespace qor::script {

constexpr int kLowestInteger = std::numeric_limits<int>::min();

// Truncates toward zero. NaN and whatever does not fit become the lowest integer; unlike toInt, it does not saturate.
// That is what the processor's own conversion gives for them, where it has one.
inline int toInteger(double value) {
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_cvttsd_si32(_mm_set_sd(value));
#else
    return std::abs(value) < -static_cast<double>(kLowestInteger) ? static_cast<int>(value) : kLowestInteger;
#endif
}

// What POP puts into a register.
inline int toRegister(double value) {
    return toInteger(value) & kHighestAddress;
}

// The integer part modulo 2^32, so that an address, a byte or a time-out may be written with or without a sign bit.
// The remainder is exact for every double; NaN and infinities give 0.
inline std::uint32_t toUnsigned(double value) {
    const double wrapped = std::fmod(value, 0x1p32);
    return std::isnan(wrapped) ? 0 : static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
}

inline double toBoolean(double value) {
    constexpr double kLargestFalse = 1e-6;
    return std::abs(value) > kLargestFalse;
}

// The operators are types, so that a fused step can be made for each. One that gives nothing has divided by zero.

struct Division {
    std::optional<double> operator()(double dividend, double divisor) const {
        return divisor != 0 ? std::optional(dividend / divisor) : std::nullopt;
    }
};

struct Remainder {
    std::optional<double> operator()(double dividend, double divisor) const {
        const int by = toInteger(divisor);
        if (by == 0)
            return std::nullopt;
        return by == -1 ? 0 : toInteger(dividend) % by;  // the lowest integer by -1 would trap
    }
};

constexpr int kLargestShift = 31;

struct ShiftLeft {
    int operator()(int value, int count) const { return value << (count & kLargestShift); }
};

struct ShiftRight {
    int operator()(int value, int count) const { return value >> (count & kLargestShift); }
};

// Every cell is a double already, so only two conversions have an effect.
constexpr Word kConvertToLong = instruction(Opcode::Convert, static_cast<int>(Type::Long));
constexpr Word kConvertToBool = instruction(Opcode::Convert, static_cast<int>(Type::Bool));

constexpr bool changesNothing(Word word) {
    const Opcode opcode = opcodeOf(word);
    return opcode == Opcode::Nop || (opcode == Opcode::Convert && word != kConvertToLong && word != kConvertToBool);
}

// Each of these calls `use` with the operator of an opcode. For any other opcode it gives an empty result.

template <class Use>
auto withComparison(Opcode opcode, Use use) -> decltype(use(std::less<>{})) {
    switch (opcode) {
    case Opcode::Equal: return use(std::equal_to<>{});
    case Opcode::NotEqual: return use(std::not_equal_to<>{});
    case Opcode::Less: return use(std::less<>{});
    case Opcode::Greater: return use(std::greater<>{});
    case Opcode::LessOrEqual: return use(std::less_equal<>{});
    case Opcode::GreaterOrEqual: return use(std::greater_equal<>{});
    default: return {};
    }
}

// The shifts too. These operators take and give integers.
template <class Use>
auto withBitwiseOperator(Opcode opcode, Use use) -> decltype(use(ShiftLeft{})) {
    switch (opcode) {
    case Opcode::And: return use(std::bit_and<>{});
    case Opcode::Or: return use(std::bit_or<>{});
    case Opcode::Xor: return use(std::bit_xor<>{});
    case Opcode::ShiftLeft: return use(ShiftLeft{});
    case Opcode::ShiftRight: return use(ShiftRight{});
    default: return {};
    }
}

// The other operators of two operands, comparisons included.
template <class Use>
auto withBinaryOperator(Opcode opcode, Use use) {
    switch (opcode) {
    case Opcode::Add: return use(std::plus<>{});
    case Opcode::Subtract: return use(std::minus<>{});
    case Opcode::Multiply: return use(std::multiplies<>{});
    case Opcode::Divide: return use(Division{});
    case Opcode::Remainder: return use(Remainder{});
    default: return withComparison(opcode, use);
    }
}

// Takes the whole word, because TYPE needs its operand.
template <class Use>
auto withUnaryOperator(Word word, Use use) -> decltype(use(std::negate<>{})) {
    if (word == kConvertToLong)
        return use([](double value) -> double { return toInteger(value); });
    if (word == kConvertToBool)
        return use([](double value) { return toBoolean(value); });
    switch (opcodeOf(word)) {
    case Opcode::Negate: return use(std::negate<>{});
    case Opcode::Not: return use([](double value) -> double { return ~toInteger(value); });
    case Opcode::Abs: return use([](double value) -> double { return toInteger(std::abs(value)); });
    default: return {};
    }
}

// Mathematics

using MathFunction = double (*)(double);

// Null unless the opcode is a function of one operand.
inline MathFunction mathFunctionOf(Opcode opcode) {
    switch (opcode) {
    case Opcode::Fabs: return [](double value) { return std::fabs(value); };
    case Opcode::Ceil: return [](double value) { return std::ceil(value); };
    case Opcode::Floor: return [](double value) { return std::floor(value); };
    case Opcode::Sqrt: return [](double value) { return std::sqrt(value); };
    case Opcode::Exp: return [](double value) { return std::exp(value); };
    case Opcode::Log: return [](double value) { return std::log(value); };
    case Opcode::Sin: return [](double value) { return std::sin(value); };
    case Opcode::Cos: return [](double value) { return std::cos(value); };
    case Opcode::Tan: return [](double value) { return std::tan(value); };
    case Opcode::Asin: return [](double value) { return std::asin(value); };
    case Opcode::Acos: return [](double value) { return std::acos(value); };
    case Opcode::Atan: return [](double value) { return std::atan(value); };
    case Opcode::Sinh: return [](double value) { return std::sinh(value); };
    case Opcode::Cosh: return [](double value) { return std::cosh(value); };
    case Opcode::Tanh: return [](double value) { return std::tanh(value); };
    default: return nullptr;
    }
}

}  // namespace qor::script
