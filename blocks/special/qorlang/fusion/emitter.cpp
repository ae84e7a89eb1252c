// The handler and the locations of each kind of step.
#include "blocks/special/qorlang/fusion/emitter.hpp"

#include "blocks/special/qorlang/fusion/steps.hpp"

namespace qor::script {
namespace {

constexpr auto kIsKnown = [](auto) { return true; };

Location locationOf(Cell cell) {
    return cell.fixed ? Location{.fixed = cell.fixed} : Location{.offset = cell.offset};
}

Home homeOf(Cell cell) {
    return cell.fixed ? Home::Fixed : Home::Frame;
}

Source sourceOf(const Emitter& emitter, Cell cell) {
    if (emitter.latest == cell)
        return Source::Latest;
    return cell.fixed ? Source::Fixed : Source::Frame;
}

// Constants only on the right, where the step can hold one.
IntegerSource integerSourceOf(const Emitter& emitter, Cell cell, bool mayBeImmediate) {
    if (emitter.bitsOf == cell)
        return IntegerSource::Bits;
    if (emitter.heldOf == cell)
        return IntegerSource::Held;
    if (emitter.latest == cell)
        return IntegerSource::Latest;
    if (mayBeImmediate && cell.isConstant)
        return IntegerSource::Immediate;
    return cell.fixed ? IntegerSource::Fixed : IntegerSource::Frame;
}

std::optional<Source> sourceOfBase(const Emitter& emitter, const Element& element) {
    return element.base ? std::optional(sourceOf(emitter, *element.base)) : std::nullopt;
}

// For the steps that hand the integer in the register on, unless they overwrite its cell.
Step& emitWithCells(Emitter& emitter, Handler handler, Cell result, Cell left, Cell right) {
    const std::optional<Cell> bitsOf = emitter.bitsOf;
    const std::optional<Cell> heldOf = emitter.heldOf;
    Step& step = emitStep(emitter, handler);
    if (bitsOf != result)
        emitter.bitsOf = bitsOf;
    if (heldOf != result)
        emitter.heldOf = heldOf;
    step.result = locationOf(result);
    step.left = locationOf(left);
    step.right = locationOf(right);
    return step;
}

Step& emitValue(Emitter& emitter, Handler handler, Cell result, Cell left, Cell right = {}) {
    Step& step = emitWithCells(emitter, handler, result, left, right);
    emitter.latest = result;
    return step;
}

Cell holderOf(const Emitter& emitter, Cell cell) {
    for (const Emitter::DeferredLoad& load : emitter.deferred) {
        if (cell == frameCell(load.slot))
            return load.source;
    }
    return cell;
}

bool isWholeAndPositive(Cell cell) {
    return cell.isConstant && *cell.fixed >= 1 && toInteger(*cell.fixed) == *cell.fixed;
}

// What a sum adds, if it adds a whole constant that an integer can hold.
std::optional<int> wholeAddendOf(Opcode opcode, Cell right) {
    if ((opcode != Opcode::Add && opcode != Opcode::Subtract) || !right.isConstant)
        return std::nullopt;
    const double addend = opcode == Opcode::Add ? *right.fixed : -*right.fixed;
    return addend == toInteger(addend) && addend != kLowestInteger ? std::optional(toInteger(addend)) : std::nullopt;
}

// The sum that the step before has made of the held integer and a constant, for this operator alone, the operator makes
// itself from the register. The sum is made again if the operator hands back.
std::optional<int> takesHeldSum(const Emitter& emitter, const BinaryOperation& operation, IntegerSource first,
                                IntegerSource second) {
    const bool isBitwise = operation.opcode == Opcode::Remainder || withBitwiseOperator(operation.opcode, kIsKnown);
    const bool takesLatest = first == IntegerSource::Latest || second == IntegerSource::Latest;
    if (!emitter.heldPlus || !isBitwise || !takesLatest || second == IntegerSource::Immediate ||
        !operation.operandSlot || emitter.steps.back().address != emitter.restartAddress)
        return std::nullopt;
    const Cell sum = *emitter.latest;
    return !sum.fixed && sum.offset >= *operation.operandSlot ? emitter.heldPlus : std::nullopt;
}

void aimLastStep(Emitter& emitter, int target, std::optional<Cell> held) {
    emitter.jumps.push_back({emitter.steps.size() - 1, held});
    emitter.waysIn.push_back({emitter.restartAddress, target, held});
    emitter.steps.back().operand = target;
}

}  // namespace

void deferLoad(Emitter& emitter, int slot, Cell source) {
    emitter.deferred.push_back({slot, holderOf(emitter, source)});
}

Cell takeOperand(Emitter& emitter, int slot) {
    const Cell holder = holderOf(emitter, frameCell(slot));
    while (!emitter.deferred.empty() && emitter.deferred.back().slot >= slot)
        emitter.deferred.pop_back();
    return holder;
}

void flushLoads(Emitter& emitter) {
    for (const Emitter::DeferredLoad& load : emitter.deferred)
        emitCopy(emitter, frameCell(load.slot), load.source);
    emitter.deferred.clear();
}

void forgetIntegers(Emitter& emitter) {
    emitter.bitsOf.reset();
    emitter.heldOf.reset();
}

void openWayIn(Emitter& emitter) {
    emitter.latest.reset();
    emitter.lastCopy.reset();
    emitter.lastLoad.reset();
    emitter.lastRest.reset();
    emitter.lastSum.reset();
}

// Nothing that the last step has left is known to the next.
void forgetStep(Emitter& emitter) {
    emitter.latest.reset();
    emitter.lastAddend.reset();
    emitter.lastCopy.reset();
    emitter.heldPlus.reset();
    forgetIntegers(emitter);
}

Step& emitStep(Emitter& emitter, Handler handler) {
    forgetStep(emitter);
    return emitter.steps.emplace_back(
        Step{.handler = handler, .address = emitter.restartAddress, .depth = emitter.restartDepth});
}

// The copy of a held variable holds the same integer. Two copies in a row become one step.
void emitCopy(Emitter& emitter, Cell result, Cell value) {
    const bool copiesHeld = emitter.heldOf == value;
    const std::optional<Emitter::Copy> first = emitter.lastCopy;
    const Source source = sourceOf(emitter, value);
    emitValue(emitter, copyHandler(source, homeOf(result)), result, value);
    if (copiesHeld)
        emitter.heldOf = result;
    if (!first || first->step + 2 != emitter.steps.size()) {
        emitter.lastCopy = {emitter.steps.size() - 1, source, value, result};
        return;
    }
    emitter.steps.pop_back();
    Step& pair = emitter.steps.back();
    pair.handler = copyPairHandler(first->source, homeOf(first->result), homeOf(value), homeOf(result));
    pair.right = locationOf(value);
    pair.extra.cell = locationOf(result);
    emitter.lastPair = {emitter.steps.size() - 1, first->value, first->result, value, result};
}

void emitUnary(Emitter& emitter, Word word, Cell result, Cell value) {
    const MathFunction function = mathFunctionOf(opcodeOf(word));
    const Source source = sourceOf(emitter, value);
    const Handler handler = function ? mathHandler(source, homeOf(result)) : unaryHandler(word, source, homeOf(result));
    emitValue(emitter, handler, result, value).extra.function = function;
}

// A remainder that stores into a variable from integers that the loop can keep in registers.
void noteRemainder(Emitter& emitter, const Emitter::RemainderStore& store, bool storesVariable) {
    const auto isKept = [](IntegerSource source) {
        return source == IntegerSource::Frame || source == IntegerSource::Fixed || source == IntegerSource::Held;
    };
    emitter.lastRemainder.reset();
    if (storesVariable && isKept(store.dividendSource) && isKept(store.divisorSource))
        emitter.lastRemainder = store;
}

// A sum, difference or product whose right operand is the element that the step before has just loaded into the
// temporary above its left operand joins that step, which then writes the result instead of the temporary.
bool joinLoad(Emitter& emitter, const BinaryOperation& operation, Cell result, Cell left, Cell right) {
    const std::optional<Emitter::ElementLoad> load = emitter.lastLoad;
    if (!load || load->step + 1 != emitter.steps.size() || !operation.operandSlot || operation.roundsDown ||
        emitter.latest != right || load->temporary != right || right != frameCell(*operation.operandSlot + 1) ||
        left == right)
        return false;
    const Handler handler =
        loadAndApplyHandler(operation.opcode, sourceOf(emitter, left), homeOf(result), load->index, load->base);
    if (!handler)
        return false;
    Step& step = emitter.steps.back();
    step.handler = handler;
    step.result = locationOf(result);
    step.extra.cell = locationOf(left);
    emitter.lastLoad.reset();
    emitter.lastAddend.reset();
    if (emitter.bitsOf == result)
        emitter.bitsOf.reset();
    if (emitter.heldOf == result)
        emitter.heldOf.reset();
    emitter.latest = result;
    return true;
}

void emitBinary(Emitter& emitter, BinaryOperation operation, Cell result, Cell left, Cell right) {
    const Source first = sourceOf(emitter, left);
    if ((operation.roundsDown || operation.opcode == Opcode::Remainder) && isWholeAndPositive(right)) {
        const Handler handler = constantDivisorHandler(operation.opcode, first, homeOf(result));
        emitValue(emitter, handler, result, left, right).extra.reciprocal = 1 / *right.fixed;
        if (operation.opcode == Opcode::Remainder && !operation.storesVariable)
            emitter.lastRest = {emitter.steps.size() - 1, first, result};
        return;
    }
    IntegerSource firstInteger = integerSourceOf(emitter, left, false);
    IntegerSource secondInteger = integerSourceOf(emitter, right, true);
    const std::optional<int> heldPlus = takesHeldSum(emitter, operation, firstInteger, secondInteger);
    if (heldPlus) {
        (firstInteger == IntegerSource::Latest ? firstInteger : secondInteger) = IntegerSource::HeldPlusImmediate;
        emitter.steps.pop_back();
    }
    const bool isHeld = operation.storesVariable;
    if (const Handler bitwise = bitwiseHandler(operation.opcode, firstInteger, secondInteger, homeOf(result), isHeld)) {
        Step& step = emitValue(emitter, bitwise, result, left, right);
        if (secondInteger == IntegerSource::Immediate)
            step.extra.immediate = toInteger(*right.fixed);
        if (heldPlus)
            step.extra.immediate = *heldPlus;
        emitter.bitsOf = result;
        if (isHeld)
            emitter.heldOf = result;
        emitter.lastBitwiseStore.reset();
        if (isHeld && operation.opcode != Opcode::Remainder)
            emitter.lastBitwiseStore = {emitter.steps.size() - 1, operation.opcode, firstInteger, secondInteger,
                                        result};
        if (operation.opcode == Opcode::Remainder)
            noteRemainder(emitter, {emitter.steps.size() - 1, firstInteger, secondInteger, left, right, result},
                          isHeld);
        return;
    }
    if (joinLoad(emitter, operation, result, left, right))
        return;
    const Source second = sourceOf(emitter, right);
    const Handler handler = operation.roundsDown ? floorDivisionHandler(first, second, homeOf(result))
                                                 : binaryHandler(operation.opcode, first, second, homeOf(result));
    const std::optional<Cell> heldOf = emitter.heldOf;
    const std::optional<int> addend = wholeAddendOf(operation.opcode, right);
    emitValue(emitter, handler, result, left, right);
    if (!operation.roundsDown && !operation.storesVariable && !result.fixed)
        emitter.lastSum = {emitter.steps.size() - 1, operation.opcode, first, second, result};
    if (operation.opcode == Opcode::Add && result == left)
        emitter.lastAddend = right;
    if (heldOf == left && addend && !operation.storesVariable)
        emitter.heldPlus = addend;
}

void emitLoadElement(Emitter& emitter, Cell result, const Element& element) {
    const Handler handler =
        loadElementHandler(sourceOf(emitter, element.index), sourceOfBase(emitter, element), homeOf(result));
    const Emitter::ElementLoad load = {emitter.steps.size(), sourceOf(emitter, element.index),
                                       sourceOfBase(emitter, element), result};
    emitValue(emitter, handler, result, element.index, element.base.value_or(Cell{})).operand = element.displacement;
    emitter.lastLoad = load;
}

void emitStoreElement(Emitter& emitter, const Element& element, Cell value) {
    const Handler handler =
        storeElementHandler(sourceOf(emitter, element.index), sourceOfBase(emitter, element), sourceOf(emitter, value));
    emitWithCells(emitter, handler, value, element.index, element.base.value_or(Cell{})).operand = element.displacement;
    forgetIntegers(emitter);  // the element may be any cell
    emitter.lastStore.reset();
    if (!element.base)
        emitter.lastStore = {emitter.steps.size() - 1, sourceOf(emitter, value), value, element.index,
                             element.displacement};
}

// A count that follows at once on a store into the element that its counter selects joins the store. The count stays
// a step of its own behind, for the ways in at the increment.
void joinStore(Emitter& emitter, const Test& test, Cell counter, Cell addend, Cell limit) {
    const std::optional<Emitter::Store> store = emitter.lastStore;
    if (!store || store->step + 2 != emitter.steps.size() || store->index != counter)
        return;
    Step& joined = emitter.steps[store->step];
    joined.handler = storeAndCountHandler(test.comparison, test.outcome, store->source, homeOf(counter), homeOf(addend),
                                          homeOf(limit));
    joined.result = locationOf(counter);
    joined.left = locationOf(addend);
    joined.right = locationOf(limit);
    joined.extra.cell = locationOf(store->value);
    joined.displacement = store->displacement;
    joined.operand = test.target;
    emitter.jumps.push_back({store->step, emitter.heldOf});
    if (store->source != Source::Latest) {
        const Handler inPlace = storeAndCountInPlaceHandler(test.comparison, test.outcome, homeOf(store->value),
                                                            homeOf(counter), homeOf(addend), homeOf(limit));
        emitter.repeaters.push_back({store->step, inPlace});
    }
}

// An increment and its test that lead back to a bitwise store just before, which holds an integer that only the held
// variable gives, turn in place with it. The test reads its cells as ever.
void joinBitwiseStore(Emitter& emitter, const Test& test, LoopPlaces places) {
    const std::optional<Emitter::BitwiseStore> store = emitter.lastBitwiseStore;
    const auto isFromHeld = [](IntegerSource source) {
        return source == IntegerSource::Held || source == IntegerSource::Immediate ||
               source == IntegerSource::HeldPlusImmediate;
    };
    if (!store || store->step + 2 != emitter.steps.size() || !isFromHeld(store->first) || !isFromHeld(store->second))
        return;
    places.stored = homeOf(store->variable);
    places.first = store->first;
    places.second = store->second;
    emitter.steps.back().displacement = encodedPlaces(places);
    emitter.repeaters.push_back(
        {emitter.steps.size() - 1, bitwiseLoopHandler(store->opcode, test.comparison, test.outcome), 1});
}

// A test that follows a remainder into a variable and the two copies that pass its divisor on to the dividend and its
// rest to the divisor turns in place with the three, if it leads back to the remainder. The dividend, the divisor and
// the rest are three cells, and the test reads its own cells after every turn, so they may be any.
void joinRemainderLoop(Emitter& emitter, const Test& test, Cell left, Cell right) {
    const std::optional<Emitter::RemainderStore> remainder = emitter.lastRemainder;
    const std::optional<Emitter::CopiesInARow> pair = emitter.lastPair;
    const std::size_t branch = emitter.steps.size() - 1;
    if (!remainder || !pair || remainder->step + 2 != branch || pair->step + 1 != branch)
        return;
    const Cell dividend = remainder->dividend;
    const Cell divisor = remainder->divisor;
    const Cell rest = remainder->rest;
    const bool passesOn = pair->firstResult == dividend && pair->firstValue == divisor &&
                          pair->secondResult == divisor && pair->secondValue == rest;
    if (!passesOn || dividend == divisor || dividend == rest || divisor == rest)
        return;
    emitter.steps.back().displacement = encodedPlaces(
        RemainderLoopPlaces{homeOf(dividend), homeOf(divisor), homeOf(rest), homeOf(left), homeOf(right)});
    emitter.repeaters.push_back({branch, remainderLoopHandler(test.comparison, test.outcome), 2});
}

// The same comparison with its operands the other way round, which gives the same truth for every pair of doubles.
Opcode mirrored(Opcode comparison) {
    switch (comparison) {
    case Opcode::Less: return Opcode::Greater;
    case Opcode::Greater: return Opcode::Less;
    case Opcode::LessOrEqual: return Opcode::GreaterOrEqual;
    case Opcode::GreaterOrEqual: return Opcode::LessOrEqual;
    default: return comparison;
    }
}

// A test that takes the value of the step just before, from its cell `joined`, may join that step. The value goes to
// the left of the comparison, and the other operand is what the step then reads.
struct JoinedTest {
    Opcode comparison;
    Cell other;
};

std::optional<JoinedTest> joinedTest(const Emitter& emitter, const Test& test, std::size_t step, Cell joined, Cell left,
                                     Cell right) {
    if (step + 1 != emitter.steps.size() || emitter.latest != joined || left == right ||
        (joined != left && joined != right))
        return std::nullopt;
    return joined == left ? JoinedTest{test.comparison, right} : JoinedTest{mirrored(test.comparison), left};
}

// The same for a temporary that the test consumes, which may then go unwritten. A temporary below the test's operands
// is read again after it, as the selector of a switch by every case.
std::optional<JoinedTest> consumingTest(const Emitter& emitter, const Test& test, std::size_t step, Cell temporary,
                                        Cell left, Cell right) {
    if (!test.operandSlot || temporary.fixed || temporary.offset < *test.operandSlot)
        return std::nullopt;
    return joinedTest(emitter, test, step, temporary, left, right);
}

// The step that has taken in its test hands nothing on, as a test would not.
void forgetJoinedStep(Emitter& emitter) {
    emitter.latest.reset();
    emitter.lastAddend.reset();
    emitter.lastCopy.reset();
    emitter.heldPlus.reset();
    emitter.lastLoad.reset();
    emitter.lastRest.reset();
    emitter.lastSum.reset();
}

// A test of the element that the step before has just loaded into a cell of the frame joins that step, which still
// writes the cell.
bool joinLoadTest(Emitter& emitter, const Test& test, Cell left, Cell right) {
    const std::optional<Emitter::ElementLoad> load = emitter.lastLoad;
    const std::optional<JoinedTest> joined = load && !load->temporary.fixed
                                                 ? joinedTest(emitter, test, load->step, load->temporary, left, right)
                                                 : std::nullopt;
    if (!joined)
        return false;
    Step& step = emitter.steps.back();
    step.handler = loadAndBranchHandler(joined->comparison, test.outcome, sourceOf(emitter, joined->other), load->index,
                                        load->base);
    step.extra.cell = locationOf(joined->other);
    step.displacement = step.operand;  // the operand becomes the jump's
    forgetJoinedStep(emitter);
    return true;
}

// The step before, which has taken in the test, finds the test's other operand in its result.
void takeInTest(Emitter& emitter, Handler handler, Cell other) {
    Step& step = emitter.steps.back();
    step.handler = handler;
    step.result = locationOf(other);
    forgetJoinedStep(emitter);
}

// A test of the rest that the step before has just made by a constant joins that step.
bool joinRestTest(Emitter& emitter, const Test& test, Cell left, Cell right) {
    const std::optional<Emitter::RestByConstant> rest = emitter.lastRest;
    const std::optional<JoinedTest> joined =
        rest ? consumingTest(emitter, test, rest->step, rest->temporary, left, right) : std::nullopt;
    if (!joined)
        return false;
    const Handler handler =
        restAndBranchHandler(joined->comparison, test.outcome, rest->dividend, sourceOf(emitter, joined->other));
    takeInTest(emitter, handler, joined->other);
    return true;
}

// A test of the sum or the difference that the step before has just made into a temporary joins that step.
bool joinSumTest(Emitter& emitter, const Test& test, Cell left, Cell right) {
    const std::optional<Emitter::SumIntoTemporary> sum = emitter.lastSum;
    const std::optional<JoinedTest> joined =
        sum ? consumingTest(emitter, test, sum->step, sum->temporary, left, right) : std::nullopt;
    const Handler handler = joined ? sumAndBranchHandler(sum->opcode, joined->comparison, test.outcome, sum->left,
                                                         sum->right, homeOf(joined->other))
                                   : Handler{};
    if (!handler)
        return false;
    takeInTest(emitter, handler, joined->other);
    return true;
}

// The test of a counter joins the step that has just advanced it; so does a test of other cells.
void emitTest(Emitter& emitter, const Test& test, Cell left, Cell right) {
    const std::optional<Cell> addend = emitter.lastAddend;
    const std::optional<Cell> counter = addend ? emitter.latest : std::nullopt;
    if (counter == left) {
        emitter.steps.pop_back();
        const Handler handler =
            countHandler(test.comparison, test.outcome, homeOf(left), homeOf(*addend), homeOf(right));
        emitWithCells(emitter, handler, left, *addend, right);
        if (left != *addend && left != right) {
            const Handler inPlace =
                countInPlaceHandler(test.comparison, test.outcome, homeOf(left), homeOf(*addend), homeOf(right));
            emitter.repeaters.push_back({emitter.steps.size() - 1, inPlace});
        }
        joinStore(emitter, test, left, *addend, right);
    } else if (counter) {
        emitter.steps.pop_back();
        const Handler handler = addAndBranchHandler(test.comparison, test.outcome, homeOf(*counter), homeOf(*addend),
                                                    homeOf(left), homeOf(right));
        emitWithCells(emitter, handler, *counter, left, right).extra.cell = locationOf(*addend);
        joinBitwiseStore(emitter, test, {homeOf(*counter), homeOf(*addend), homeOf(left), homeOf(right)});
    } else if (!joinLoadTest(emitter, test, left, right) && !joinRestTest(emitter, test, left, right) &&
               !joinSumTest(emitter, test, left, right)) {
        const Source first = sourceOf(emitter, left);
        const Source second = sourceOf(emitter, right);
        emitWithCells(emitter, branchHandler(test.comparison, test.outcome, first, second), {}, left, right);
        emitter.branches.push_back({emitter.steps.size() - 1, test.comparison, test.outcome, first, second});
        joinRemainderLoop(emitter, test, left, right);
    }
    aimLastStep(emitter, test.target, emitter.heldOf);
}

void emitDecision(Emitter& emitter, const Decision& decision, Cell left, Cell right) {
    const Handler handler = decisionHandler(decision.comparison, decision.neutral ? Side::Right : Side::Left,
                                            sourceOf(emitter, left), sourceOf(emitter, right));
    emitWithCells(emitter, handler, frameCell(decision.slot), left, right).extra.neutral = decision.neutral.value_or(0);
    aimLastStep(emitter, decision.ifTrue, emitter.heldOf);
    emitJump(emitter, decision.ifFalse);
}

void emitJump(Emitter& emitter, int target) {
    const std::optional<Cell> held = emitter.heldOf;
    emitStep(emitter, jumpStep);
    aimLastStep(emitter, target, held);
}

// A copy just before joins the return: it is the result of `return x;`.
void emitReturn(Emitter& emitter, int epilogue) {
    const std::optional<Emitter::Copy> copy = emitter.lastCopy;
    if (copy && copy->step + 1 == emitter.steps.size()) {
        emitter.steps.back().handler = copyAndReturnHandler(copy->source, homeOf(copy->result));
        forgetStep(emitter);
    } else {
        emitStep(emitter, returnStep);
    }
    emitter.steps.back().operand = epilogue;
}

void emitReload(Emitter& emitter, Cell variable, bool goesOn) {
    emitStep(emitter, reloadHandler(homeOf(variable), goesOn)).left = locationOf(variable);
    emitter.heldOf = variable;
}

}  // namespace qor::script
