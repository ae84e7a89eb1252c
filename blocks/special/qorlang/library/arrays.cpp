// The instructions that work on runs of cells. The order of their additions is part of their results.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "blocks/special/qorlang/library/library.hpp"

namespace qor::script {
namespace {

// Blocks may overlap.
void moveBlock(std::span<const double> from, std::span<double> to) {
    if (!from.empty())
        std::memmove(to.data(), from.data(), from.size_bytes());
}

// An operand cell below cell 0 is a fault of the stack, not of a range.
Condition hasOperands(const Run& run, int count) {
    return vital(run.sp + 1 >= count, kErrStack);
}

// An array should lie below the operands of its instruction, and has to lie in the stack.
bool admitsArrays(Run& run, int operandCount, bool isWellFormed, std::initializer_list<CellRange> arrays) {
    const auto allBelow = [&](std::int64_t end) {
        return std::ranges::all_of(arrays, [&](CellRange array) { return liesBelow(array, end); });
    };
    return admits(run, {hasOperands(run, operandCount), expected(isWellFormed && allBelow(run.sp + 1 - operandCount)),
                        vital(allBelow(std::ssize(run.stack)))});
}

// A NaN wins only as the first value.
double combine(Opcode opcode, double soFar, double value) {
    switch (opcode) {
    case Opcode::MinOfList:
    case Opcode::MinOfArray: return std::min(soFar, value);
    case Opcode::MaxOfList:
    case Opcode::MaxOfArray: return std::max(soFar, value);
    case Opcode::PropagateQuality: return value;
    default: return soFar + value;
    }
}

// By Horner's rule, from `value` down to the constant term, which is the first coefficient.
double evaluatePolynomial(double value, double x, std::span<const double> coefficients) {
    return std::accumulate(coefficients.rbegin(), coefficients.rend(), value,
                           [x](double soFar, double coefficient) { return soFar * x + coefficient; });
}

struct StridedArray {
    std::int64_t start;
    std::int64_t stride;
};

CellRange extentOf(StridedArray array, std::int64_t count) {
    if (count <= 0)
        return {array.start, count};
    const std::int64_t last = array.start + (count - 1) * array.stride;
    return {std::min(array.start, last), std::abs(last - array.start) + 1};
}

}  // namespace

// count, start -> the copies
void pushCopies(Run& run, Opcode opcode) {
    const bool fromCode = opcode == Opcode::PushLongs || opcode == Opcode::PushReals;
    const std::span<double> area =
        opcode == Opcode::PushData ? run.machine.data : run.stack.first(addressableEnd(run, run.sp));
    const CellRange source = {integerAt(run, 0), integerAt(run, 1)};
    const CellRange copies = {run.sp - 1, source.count};
    const bool sourceExists =
        fromCode ? liesBelow({source.start, source.count * kWordsPerConstant}, std::ssize(run.machine.code))
                 : liesIn(source, area);
    if (!admits(run, {expected(source.count >= 1 && source.start >= 1), vital(sourceExists),
                      expected(liesBelow(copies, std::ssize(run.stack) - 1), kErrStack),
                      vital(liesIn(copies, run.stack), kErrStack)}))
        return;

    if (fromCode) {
        for (std::int64_t index = 0; index < source.count; ++index)
            run.stack[copies.start + index] = constantAt(run.machine.code, source.start + index * kWordsPerConstant);
    } else {
        moveBlock(cellsOf(source, area), cellsOf(copies, run.stack));
    }
    run.sp += static_cast<int>(source.count) - 2;
}

// count, from, to ->
void copyCells(Run& run) {
    const CellRange from = {integerAt(run, 1), integerAt(run, 2)};
    const CellRange to = {integerAt(run, 0), from.count};
    if (!admits(run, {vital(from.count >= 0), hasOperands(run, 3), expected(run.sp > 3, kErrStack),
                      expected(from.count >= 1 && from.start >= 1),
                      vital(liesIn(from, run.stack) && liesIn(to, run.stack))}))
        return;
    moveBlock(cellsOf(from, run.stack), cellsOf(to, run.stack));
    run.sp -= 3;
}

// value -> `count` times the value
void repeatTop(Run& run, int count) {
    const CellRange cells = {run.sp, count};
    // A debug build makes room for its locals this way, so runaway recursion has the same code in every build.
    const int codeWithoutRoom = top(run) == kUnsetMarker ? kErrStack : kErrRange;
    if (!admits(run, {vital(count >= 1), expected(run.sp >= 2, kErrStack),
                      vital(liesIn(cells, run.stack), codeWithoutRoom)}))
        return;
    std::ranges::fill(cellsOf(cells, run.stack), double{top(run)});
    run.sp += count - 1;
}

// count, value, start ->
void fillCells(Run& run) {
    const CellRange cells = {integerAt(run, 0), integerAt(run, 2)};
    if (!admits(run, {vital(cells.count >= 0), hasOperands(run, 3), expected(run.sp > 3, kErrStack),
                      expected(cells.count >= 1 && cells.start >= 1), vital(liesIn(cells, run.stack))}))
        return;
    std::ranges::fill(cellsOf(cells, run.stack), double{top(run, 1)});
    run.sp -= 3;
}

// `count` values -> one, from the top downwards
void reduceList(Run& run, Opcode opcode, int count) {
    if (!admits(run, {expected(count < run.sp), vital(count >= 1 && count <= run.sp + 1)}))
        return;
    double result = top(run);
    for (int depth = 1; depth < count; ++depth)
        result = combine(opcode, result, top(run, depth));
    replaceOperands(run, count, result);
}

// start, count -> result
void reduceArray(Run& run, Opcode opcode) {
    const CellRange array = {integerAt(run, 1), integerAt(run, 0)};
    const bool isSum = opcode == Opcode::SumOfArray;
    const CellRange first = {array.start, isSum ? 0 : 1};  // an extreme starts from it, even when the count is 0
    if (!admitsArrays(run, 2, array.count >= 1 && (isSum || array.start >= 1), {array, first}))
        return;
    double result = isSum ? 0 : run.stack[first.start];
    for (const double value : cellsOf(array, run.stack))
        result = combine(opcode, result, value);
    replaceOperands(run, 2, result);
}

// `count` coefficients, x -> result
void polynomialOfList(Run& run, int count) {
    if (!admits(run, {expected(count < run.sp), vital(count >= 1 && count <= run.sp)}))
        return;
    const double result = evaluatePolynomial(top(run, 1), top(run), cellsOf({run.sp - count, count - 1}, run.stack));
    replaceOperands(run, count + 1, result);
}

// start, x, count -> result
void polynomialOfArray(Run& run) {
    const CellRange array = {integerAt(run, 2), integerAt(run, 0)};
    if (admitsArrays(run, 3, array.count >= 1, {array}))
        replaceOperands(run, 3, evaluatePolynomial(0, top(run, 1), cellsOf(array, run.stack)));
}

// [ second stride, first stride, ] second start, first start, count -> result
void multiplyArrays(Run& run, Opcode opcode) {
    const bool isStrided = opcode == Opcode::StridedDotProduct;
    const int operandCount = isStrided ? 5 : 3;
    const std::int64_t count = integerAt(run, 0);
    const StridedArray first = {integerAt(run, 1), isStrided ? integerAt(run, 3) : 1};
    StridedArray second = {integerAt(run, 2), isStrided ? integerAt(run, 4) : 1};
    const bool isWellFormed = count >= 1 && first.stride >= 1 && second.stride >= 1;
    if (opcode == Opcode::Convolution)
        second = {second.start + count - 1, -1};
    // With strides of 0 no extent limits the count, so it is held against the stack's size itself.
    const CellRange terms = {0, count > std::ssize(run.stack) ? count : 0};
    if (!admitsArrays(run, operandCount, isWellFormed, {extentOf(first, count), extentOf(second, count), terms}))
        return;

    double sum = 0;
    for (std::int64_t index = 0; index < count; ++index)
        sum += run.stack[first.start + index * first.stride] * run.stack[second.start + index * second.stride];
    replaceOperands(run, operandCount, sum);
}

}  // namespace qor::script
