// From the words of each function to steps: the patterns that the compiler commonly emits.
#include "blocks/special/qorlang/fusion/group.hpp"

namespace qor::script {
namespace {

// Steps call one another up to the next jump. In a build without optimisation those calls nest.
constexpr std::size_t kLongestStretch = 128;

struct Fusion {
    Machine& machine;
    const Survey& survey;
    std::vector<Step>& steps = machine.fused.steps;
    std::optional<Cell> latest = {};  // the cell whose value the last step hands on to the next
    std::size_t stretchStart = 0;
    std::vector<std::size_t> jumps = {};                             // the steps that need their target
    std::vector<std::pair<int, std::size_t>> stepsOfEntrances = {};  // by word
};

Location locationOf(Cell cell) {
    return cell.fixed ? Location{.fixed = cell.fixed} : Location{.offset = cell.offset};
}

Home homeOf(Cell cell) {
    return cell.fixed ? Home::Fixed : Home::Frame;
}

Source sourceOf(const Fusion& fusion, Cell cell) {
    if (fusion.latest == cell)
        return Source::Latest;
    return cell.fixed ? Source::Fixed : Source::Frame;
}

Step& emit(Fusion& fusion, const Group& group, Handler handler, Cell left = {}, Cell right = {}) {
    fusion.latest.reset();
    return fusion.steps.emplace_back(Step{.handler = handler,
                                          .left = locationOf(left),
                                          .right = locationOf(right),
                                          .address = group.start,
                                          .depth = depthOf(group)});
}

Step& emitValue(Fusion& fusion, const Group& group, Handler handler, Cell result, Cell left, Cell right = {}) {
    Step& step = emit(fusion, group, handler, left, right);
    step.result = locationOf(result);
    fusion.latest = result;
    return step;
}

void emitCopy(Fusion& fusion, const Group& group, Cell result, Cell value) {
    emitValue(fusion, group, copyHandler(sourceOf(fusion, value), homeOf(result)), result, value);
}

void emitJump(Fusion& fusion, const Group& group, int target) {
    fusion.jumps.push_back(fusion.steps.size());
    emit(fusion, group, jumpStep).operand = target;
    fusion.stretchStart = fusion.steps.size();
}

// Operators

struct Operator {
    Opcode opcode;
    bool roundsDown = false;
};

std::optional<Operator> takeOperator(Group& group) {
    const Opcode opcode = opcodeOf(peek(group));
    if (!withBinaryOperator(opcode, [](auto) { return true; }))
        return std::nullopt;
    ++group.next;
    return Operator{opcode, opcode == Opcode::Divide && take(group, Opcode::Floor)};
}

void emitBinary(Fusion& fusion, const Group& group, Operator binary, Cell result, Cell left, Cell right) {
    const Source leftSource = sourceOf(fusion, left);
    const Source rightSource = sourceOf(fusion, right);
    const Handler handler = binary.roundsDown ? floorDivisionHandler(leftSource, rightSource, homeOf(result))
                                              : binaryHandler(binary.opcode, leftSource, rightSource, homeOf(result));
    emitValue(fusion, group, handler, result, left, right);
}

// Each pattern below starts behind the group's loads. It emits its steps if it fits, and else nothing.

// op [ store ]
bool fuseBinary(Fusion& fusion, Group& group) {
    const std::optional<Operator> binary = takeOperator(group);
    if (!binary || group.loadCount > 2)
        return false;
    const Cell result = takeDestination(group, 2);
    emitBinary(fusion, group, *binary, result, operandAt(group, 1), operandAt(group, 0));
    return true;
}

// ( op | function ) [ store ]
bool fuseUnary(Fusion& fusion, Group& group) {
    const Word word = peek(group);
    const MathFunction function = mathFunctionOf(opcodeOf(word));
    if (group.loadCount > 1 || (!function && !withUnaryOperator(word, [](auto) { return true; })))
        return false;
    ++group.next;
    const Cell value = operandAt(group, 0);
    const Cell result = takeDestination(group, 1);
    const Source source = sourceOf(fusion, value);
    const Handler handler = function ? mathHandler(source, homeOf(result)) : unaryHandler(word, source, homeOf(result));
    emitValue(fusion, group, handler, result, value).function = function;
    return true;
}

// store
bool fuseStore(Fusion& fusion, Group& group) {
    const std::optional<Cell> result = takeStore(group);
    if (!result || group.loadCount > (isTakenBack(group) ? 0 : 1))
        return false;
    emitCopy(fusion, group, *result, operandAt(group, 0));
    return true;
}

// ( INC | DEC ), or the same between a load and the dropping of its value, as in the statement `i++;`
bool fuseIncrement(Fusion& fusion, Group& group) {
    const std::optional<Cell> cell = cellOfNext(group);
    const bool up = take(group, Opcode::IncLocal) || take(group, Opcode::IncGlobal);
    if (!cell || (!up && !take(group, Opcode::DecLocal) && !take(group, Opcode::DecGlobal)))
        return false;
    if (group.loadCount > (group.loadCount > 0 && take(group, kDrop) ? 1 : 0))
        return false;
    emitBinary(fusion, group, {Opcode::Add}, *cell, *cell, constantCell(fusion.machine, up ? 1 : -1));
    return true;
}

// Arrays

struct Element {
    Cell left;
    std::optional<Cell> right;  // added to it
    int displacement;
};

std::optional<Source> rightSourceOf(const Fusion& fusion, const Element& element) {
    return element.right ? std::optional(sourceOf(fusion, *element.right)) : std::nullopt;
}

void emitLoadElement(Fusion& fusion, const Group& group, const Element& element, Cell result) {
    const Handler handler =
        loadElementHandler(sourceOf(fusion, element.left), rightSourceOf(fusion, element), homeOf(result));
    emitValue(fusion, group, handler, result, element.left, element.right.value_or(Cell{})).operand =
        element.displacement;
}

void emitStoreElement(Fusion& fusion, const Group& group, const Element& element, Cell value) {
    const Handler handler =
        storeElementHandler(sourceOf(fusion, element.left), rightSourceOf(fusion, element), sourceOf(fusion, value));
    Step& step = emit(fusion, group, handler, element.left, element.right.value_or(Cell{}));
    step.result = locationOf(value);
    step.operand = element.displacement;
}

// [ ADD ] POP LP1 ( PUSH (LP1+n) [ store ] | POP (LP1+n) )
bool fuseElement(Fusion& fusion, Group& group) {
    const bool isSum = take(group, Opcode::Add);
    if (!take(group, Opcode::PopLp1))
        return false;
    const int operands = isSum ? 2 : 1;
    const Element element = {operandAt(group, operands - 1), isSum ? std::optional(operandAt(group, 0)) : std::nullopt,
                             operandOf(peek(group))};
    if (take(group, Opcode::PushElement)) {
        if (group.loadCount > operands)
            return false;
        const Cell result = takeDestination(group, operands);
        emitLoadElement(fusion, group, element, result);
        return true;
    }
    if (!take(group, Opcode::PopElement) || group.loadCount > operands + (isTakenBack(group) ? 0 : 1))
        return false;
    emitStoreElement(fusion, group, element, operandAt(group, operands));
    return true;
}

// SWAP POP LP1 PUSH (LP1+n) SWAP op POP (LP1+n), as in `a[i] += x`.
// The first two of its steps write only the scratch cell, so the second can still hand the whole group back.
bool fuseElementUpdate(Fusion& fusion, Group& group) {
    if (group.loadCount > 2 || !take(group, Opcode::Swap) || !take(group, Opcode::PopLp1))
        return false;
    const Element element = {operandAt(group, 1), std::nullopt, operandOf(peek(group))};
    if (!take(group, Opcode::PushElement) || !take(group, Opcode::Swap))
        return false;
    const std::optional<Operator> binary = takeOperator(group);
    if (!binary || !take(group, instruction(Opcode::PopElement, element.displacement)) || isTakenBack(group))
        return false;
    const Cell scratch = {&fusion.machine.fused.scratch};
    emitLoadElement(fusion, group, element, scratch);
    emitBinary(fusion, group, *binary, scratch, scratch, operandAt(group, 0));
    emitStoreElement(fusion, group, element, scratch);
    return true;
}

// Control

struct Test {
    Opcode comparison;
    Cell left;
    Cell right;
    bool outcome;  // for which the jump is taken
    int target;
};

// [ comparison ] ( JR Z | JR NZ )
std::optional<Test> takeTest(Group& group) {
    const Opcode first = opcodeOf(peek(group));
    const bool compares = withComparison(first, [](auto) { return true; });
    group.next += compares;
    const Word branch = peek(group);
    const bool outcome = take(group, Opcode::BranchIfNotZero);
    if ((!outcome && !take(group, Opcode::BranchIfZero)) || group.loadCount > (compares ? 2 : 1))
        return std::nullopt;
    const int target = group.next + operandOf(branch);
    if (compares)
        return Test{first, operandAt(group, 1), operandAt(group, 0), outcome, target};
    return Test{Opcode::NotEqual, operandAt(group, 0), constantCell(*group.machine, 0), outcome, target};
}

void emitTest(Fusion& fusion, const Group& group, const Test& test) {
    const Handler handler =
        branchHandler(test.comparison, test.outcome, sourceOf(fusion, test.left), sourceOf(fusion, test.right));
    fusion.jumps.push_back(fusion.steps.size());
    emit(fusion, group, handler, test.left, test.right).operand = test.target;
}

bool fuseTest(Fusion& fusion, Group& group) {
    const std::optional<Test> test = takeTest(group);
    if (test)
        emitTest(fusion, group, *test);
    return test.has_value();
}

Group groupAt(Fusion& fusion, int address) {
    Group group{&fusion.machine, &fusion.survey, address};
    while (takeLoad(group)) {
    }
    return group;
}

// JR. The jump back to a loop's test makes that test itself, the other way round, and so saves a step in every turn.
bool fuseJump(Fusion& fusion, Group& group) {
    const int distance = operandOf(peek(group));
    if (group.loadCount > 0 || !take(group, Opcode::Branch))
        return false;
    int target = group.next + distance;
    Group loopHead = groupAt(fusion, target);
    if (const std::optional<Test> test = distance < 0 ? takeTest(loopHead) : std::nullopt) {
        emitTest(fusion, group, {test->comparison, test->left, test->right, !test->outcome, loopHead.next});
        target = test->target;
    }
    if (target != group.next)
        emitJump(fusion, group, target);
    return true;
}

using Pattern = bool (*)(Fusion&, Group&);

// Of two that start alike, the longer comes first.
constexpr Pattern kPatterns[] = {fuseElement, fuseTest,      fuseBinary,        fuseUnary,
                                 fuseStore,   fuseIncrement, fuseElementUpdate, fuseJump};

// A word that starts no pattern.
void fuseSingleWord(Fusion& fusion, Group& group) {
    const ProgramImage& code = fusion.machine.code;
    const Word word = code[group.start];
    if (holdsAt(code, group.start, kEpilogue)) {
        emit(fusion, group, returnStep);
    } else if (opcodeOf(word) == Opcode::MoveSp || changesNothing(word)) {
        // the depths of the following words say it all
    } else if (takeLoad(group)) {
        emitCopy(fusion, group, frameCell(depthOf(group) + 1), operandAt(group, 0));
    } else if (opcodeOf(word) == Opcode::Call && addressOf(word) >= kEntryVectorSize &&
               holdsAt(code, addressOf(word), kPrologue)) {
        emit(fusion, group, callStep).operand = addressOf(word) + static_cast<int>(kPrologue.size());
    } else {
        emit(fusion, group, opcodeOf(word) == Opcode::JumpToTop ? computedJumpStep : leaveStep);
    }
}

// Gives the first word behind the group.
int fuseGroup(Fusion& fusion, int address) {
    if (!changesNothing(fusion.machine.code[address])) {
        const Group loaded = groupAt(fusion, address);
        for (const Pattern pattern : kPatterns) {
            if (Group group = loaded; pattern(fusion, group))
                return group.next;
        }
    }
    Group group{&fusion.machine, &fusion.survey, address};
    fuseSingleWord(fusion, group);
    return address + 1;
}

void fuseFunction(Fusion& fusion, const SurveyedFunction& function) {
    const int highestFrame = static_cast<int>(fusion.machine.stack.size()) - 2 - function.deepest;
    int next = 0;
    for (const int address : function.words) {
        if (address < next)
            continue;
        const WordFacts& word = fusion.survey.words[address];
        if (fusion.steps.size() - fusion.stretchStart >= kLongestStretch)
            emitJump(fusion, {&fusion.machine, &fusion.survey, address}, address);
        if (word.isLabel)
            fusion.latest.reset();
        if (!fusion.latest) {
            fusion.machine.fused.entrances[address] = {nullptr, word.depth, function.lowestFrame, highestFrame};
            fusion.stepsOfEntrances.emplace_back(address, fusion.steps.size());
        }
        next = fuseGroup(fusion, address);
    }
}

}  // namespace

void fuseCode(Machine& machine) {
    FusedCode& fused = machine.fused;
    fused = {};
    fused.entrances.resize(machine.code.size());
    const Survey survey = surveyCode(machine.code);
    Fusion fusion{machine, survey};
    for (const SurveyedFunction& function : survey.functions)
        fuseFunction(fusion, function);

    // Only now do the steps stay where they are.
    for (const auto& [address, step] : fusion.stepsOfEntrances)
        fused.entrances[address].step = &fused.steps[step];
    for (const std::size_t jump : fusion.jumps)
        fused.steps[jump].target = fused.entrances[fused.steps[jump].operand].step;
}

}  // namespace qor::script
