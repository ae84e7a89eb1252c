// From the words of each function to steps: the patterns that the compiler emits.
#include <algorithm>
#include <cmath>
#include <map>

#include "blocks/special/qorlang/fusion/emitter.hpp"
#include "blocks/special/qorlang/fusion/steps.hpp"

namespace qor::script {
namespace {

constexpr std::size_t kMostDeferredLoads = 16;
constexpr int kMostHops = 16;

constexpr Word kCopyTop = instruction(Opcode::PushAtSp, 0);

constexpr auto kIsKnown = [](auto) { return true; };

// The cell for a result: that of a store which follows, or else the slot on the stack.
Cell takeDestination(Emitter& emitter, Group& group, int slot) {
    Group withStore = group;
    const std::optional<Cell> variable = takeStore(withStore);
    if (!variable || isTakenBack(withStore))
        return frameCell(slot);
    flushLoads(emitter);
    group = withStore;
    return *variable;
}

// The operand of the store that the group has just taken.
Cell takeStoredValue(Emitter& emitter, const Group& group, int slot) {
    if (isTakenBack(group))
        flushLoads(emitter);
    const Cell value = takeOperand(emitter, slot);
    flushLoads(emitter);
    return value;
}

std::optional<BinaryOperation> takeOperation(Group& group) {
    const Opcode opcode = opcodeOf(peek(group));
    if (!withBinaryOperator(opcode, kIsKnown) && !withBitwiseOperator(opcode, kIsKnown))
        return std::nullopt;
    take(group, opcode);
    return BinaryOperation{opcode, opcode == Opcode::Divide && take(group, Opcode::Floor)};
}

// A pattern that does not fit leaves the emitter as it was.

// load
bool fuseLoad(Emitter& emitter, Group& group) {
    const std::optional<Cell> source = takeLoad(group);
    if (source)
        deferLoad(emitter, topOf(group) + 1, *source);
    return source.has_value();
}

// store
bool fuseStore(Emitter& emitter, Group& group) {
    const std::optional<Cell> variable = takeStore(group);
    if (variable)
        emitCopy(emitter, *variable, takeStoredValue(emitter, group, topOf(group)));
    return variable.has_value();
}

// Of two constants, as `N - 1` in `j < N - 1 - i`, the value that the operator gives, once at load time.
std::optional<double> foldedValue(const BinaryOperation& operation, Cell left, Cell right) {
    if (!left.isConstant || !right.isConstant)
        return std::nullopt;
    const std::optional<double> value = withBinaryOperator(
        operation.opcode, [&](auto apply) -> std::optional<double> { return apply(*left.fixed, *right.fixed); });
    return value && operation.roundsDown ? std::optional(std::floor(*value)) : value;
}

// operator [ store ]
bool fuseBinary(Emitter& emitter, Group& group) {
    const std::optional<BinaryOperation> operation = takeOperation(group);
    if (!operation)
        return false;
    const Cell right = takeOperand(emitter, topOf(group));
    const Cell left = takeOperand(emitter, topOf(group) - 1);
    const Cell slot = frameCell(topOf(group) - 1);
    const Cell destination = takeDestination(emitter, group, topOf(group) - 1);
    if (const std::optional<double> value = foldedValue(*operation, left, right)) {
        const Cell constant = constantCell(*group.machine, *value);
        if (destination == slot)
            deferLoad(emitter, slot.offset, constant);
        else
            emitCopy(emitter, destination, constant);
        return true;
    }
    emitBinary(emitter, {operation->opcode, operation->roundsDown, destination != slot, slot.offset}, destination, left,
               right);
    return true;
}

// ( operator | function ) [ store ]
bool fuseUnary(Emitter& emitter, Group& group) {
    const Word word = peek(group);
    if (!withUnaryOperator(word, kIsKnown) && !mathFunctionOf(opcodeOf(word)))
        return false;
    take(group, word);
    const Cell value = takeOperand(emitter, topOf(group));
    emitUnary(emitter, word, takeDestination(emitter, group, topOf(group)), value);
    return true;
}

// ( INC | DEC ) [ drop ]. The statement `i++;` loads the old value only to drop it.
bool fuseIncrement(Emitter& emitter, Group& group) {
    const Opcode opcode = opcodeOf(peek(group));
    const std::optional<Cell> variable = takeIncrement(group);
    if (!variable)
        return false;
    if (take(group, kDrop))
        takeOperand(emitter, topOf(group));
    flushLoads(emitter);
    const double amount = opcode == Opcode::IncLocal || opcode == Opcode::IncGlobal ? 1 : -1;
    emitBinary(emitter, {Opcode::Add}, *variable, *variable, constantCell(*group.machine, amount));
    return true;
}

// LD SP, SP+n. The depths of the following words say it all.
bool fuseMoveSp(Emitter& emitter, Group& group) {
    const int distance = operandOf(peek(group));
    if (!take(group, Opcode::MoveSp))
        return false;
    takeOperand(emitter, topOf(group) + distance + 1);
    return true;
}

// [ ADD ] POP LP1 ( PUSH (LP1+n) [ store ] | POP (LP1+n) )
bool fuseElement(Emitter& emitter, Group& group) {
    const bool hasBase = take(group, Opcode::Add);
    if (!take(group, Opcode::PopLp1))
        return false;
    const int displacement = operandOf(peek(group));
    const bool loads = take(group, Opcode::PushElement);
    if (!loads && !take(group, Opcode::PopElement))
        return false;

    const int indexSlot = topOf(group) - hasBase;
    const std::optional<Cell> base = hasBase ? std::optional(takeOperand(emitter, topOf(group))) : std::nullopt;
    const Element element = {takeOperand(emitter, indexSlot), base, displacement};
    if (loads)
        emitLoadElement(emitter, takeDestination(emitter, group, indexSlot), element);
    else
        emitStoreElement(emitter, element, takeStoredValue(emitter, group, indexSlot - 1));
    return true;
}

// SWAP POP LP1 PUSH (LP1+n) SWAP operator POP (LP1+n), as in `a[i] += x`.
// The first two of its steps write only the scratch cell, so the second can still hand the whole group back.
bool fuseElementUpdate(Emitter& emitter, Group& group) {
    if (!take(group, Opcode::Swap) || !take(group, Opcode::PopLp1))
        return false;
    const int displacement = operandOf(peek(group));
    if (!take(group, Opcode::PushElement) || !take(group, Opcode::Swap))
        return false;
    const std::optional<BinaryOperation> operation = takeOperation(group);
    if (!operation || !take(group, instruction(Opcode::PopElement, displacement)) || isTakenBack(group))
        return false;

    const Cell value = takeOperand(emitter, topOf(group));
    const Element element = {takeOperand(emitter, topOf(group) - 1), std::nullopt, displacement};
    const Cell scratch = {&group.machine->fused.scratch};
    flushLoads(emitter);
    emitLoadElement(emitter, scratch, element);
    emitBinary(emitter, *operation, scratch, scratch, value);
    emitStoreElement(emitter, element, scratch);
    return true;
}

// [ comparison ] ( JR Z | JR NZ ). Without a comparison of its own, a value is held against 0.
std::optional<Test> takeTest(Group& group, bool compares) {
    const Opcode comparison = compares ? opcodeOf(peek(group)) : Opcode::NotEqual;
    if (compares && !(withComparison(comparison, kIsKnown) && take(group, comparison)))
        return std::nullopt;
    const int distance = operandOf(peek(group));
    const bool outcome = take(group, Opcode::BranchIfNotZero);
    if (!outcome && !take(group, Opcode::BranchIfZero))
        return std::nullopt;
    return Test{comparison, outcome, group.next + distance};
}

bool fuseTest(Emitter& emitter, Group& group) {
    const bool compares = !isBranch(opcodeOf(peek(group)));
    const std::optional<Test> test = takeTest(group, compares);
    if (!test)
        return false;
    const Cell right = compares ? takeOperand(emitter, topOf(group)) : constantCell(*group.machine, 0);
    const Cell left = takeOperand(emitter, topOf(group) - compares);
    flushLoads(emitter);
    emitTest(emitter, {test->comparison, test->outcome, test->target, topOf(group) - compares}, left, right);
    return true;
}

// Where control goes from a word, given the truth on top of the stack: past every JR Z and JR NZ that only asks for it.
int destinationOf(std::span<const Word> code, int address, bool truth) {
    for (int hops = 0; hops < kMostHops; ++hops) {
        const bool keepsTruth = code[address] == kCopyTop;
        const Word branch = code[address + keepsTruth];
        if (!isBranch(opcodeOf(branch)) || opcodeOf(branch) == Opcode::Branch)
            break;
        const bool isTaken = truth == (opcodeOf(branch) == Opcode::BranchIfNotZero);
        address += keepsTruth + 1 + (isTaken ? operandOf(branch) : 0);
        if (!keepsTruth)
            break;
    }
    return address;
}

// comparison PUSH (SP+0) ( JR Z | JR NZ ), the left side of && or ||; or comparison ( AND | OR ), the right side.
bool fuseDecision(Emitter& emitter, Group& group) {
    const Opcode comparison = opcodeOf(peek(group));
    if (!withComparison(comparison, kIsKnown) || !take(group, comparison))
        return false;
    std::optional<double> neutral;
    if (take(group, Opcode::And))
        neutral = 1;
    else if (take(group, Opcode::Or))
        neutral = 0;
    const int behind = group.next;
    const bool fits = neutral ? group.survey->words[behind].isLabel : take(group, kCopyTop) && takeTest(group, false);
    const ProgramImage& code = group.machine->code;
    const int ifTrue = destinationOf(code, behind, true);
    if (!fits || (!neutral && ifTrue == behind))
        return false;

    const Cell right = takeOperand(emitter, topOf(group));
    const Cell left = takeOperand(emitter, topOf(group) - 1);
    flushLoads(emitter);
    const int slot = group.survey->words[behind].depth;
    emitDecision(emitter, {comparison, slot, neutral, ifTrue, destinationOf(code, behind, false)}, left, right);
    return true;
}

// JR. The jump back to a simple test makes that test itself, the other way round, and so saves a step in every turn.
bool fuseJump(Emitter& emitter, Group& group) {
    const int distance = operandOf(peek(group));
    if (!take(group, Opcode::Branch))
        return false;
    flushLoads(emitter);
    int target = group.next + distance;
    Group head = {group.machine, group.survey, target};
    if (const std::optional<Cell> left = distance < 0 ? takeLoad(head) : std::nullopt) {
        const std::optional<Cell> right = takeLoad(head);
        if (const std::optional<Test> test = takeTest(head, right.has_value())) {
            emitTest(emitter, {test->comparison, !test->outcome, head.next}, *left,
                     right.value_or(constantCell(*group.machine, 0)));
            target = test->target;
        }
    }
    if (target != group.next)
        emitJump(emitter, target);
    return true;
}

using Pattern = bool (*)(Emitter&, Group&);

// Of two that start alike, the longer comes first.
constexpr Pattern kPatterns[] = {fuseLoad,  fuseElement,   fuseTest,   fuseDecision,      fuseBinary, fuseUnary,
                                 fuseStore, fuseIncrement, fuseMoveSp, fuseElementUpdate, fuseJump};

void restartAt(Emitter& emitter, const Group& group) {
    flushLoads(emitter);
    emitter.restartAddress = group.start;
    emitter.restartDepth = topOf(group);
}

// For the words that change the frame, and those that only the interpreter knows.
void fuseTransfer(Emitter& emitter, const Group& group) {
    const ProgramImage& code = group.machine->code;
    const Word word = code[group.start];
    restartAt(emitter, group);
    if (holdsAt(code, group.start, kEpilogue))
        emitReturn(emitter, group.start);
    else if (opcodeOf(word) == Opcode::Call && addressOf(word) < std::ssize(code))
        emitStep(emitter, callStep).operand = addressOf(word);
    else
        emitStep(emitter, opcodeOf(word) == Opcode::JumpToTop ? computedJumpStep : leaveStep);
}

// Gives the first word behind the group.
int fuseGroup(Emitter& emitter, const Group& unread) {
    const ProgramImage& code = unread.machine->code;
    if (changesNothing(code[unread.start]))
        return unread.start + 1;
    if (!holdsAt(code, unread.start, kEpilogue)) {
        for (const Pattern pattern : kPatterns) {
            if (Group group = unread; pattern(emitter, group))
                return group.next;
        }
    }
    fuseTransfer(emitter, unread);
    return unread.start + 1;
}

// The way in for the interpreter at a word, and the step behind it. One that holds an integer from there on is
// entered through a reload of it.
struct OpenEntrance {
    int address;
    std::size_t step;
    Entrance entrance;
    std::optional<Cell> held;
};

void fuseFunction(Emitter& emitter, Group group, const SurveyedFunction& function,
                  std::vector<OpenEntrance>& entrances) {
    const int highestFrame = static_cast<int>(group.machine->stack.size()) - 2 - function.deepest;
    std::size_t stretchStart = emitter.steps.size();
    int next = 0;
    for (const int address : function.words) {
        if (address < next)
            continue;
        group.start = group.next = address;
        const bool isLabel = group.survey->words[address].isLabel;
        const bool endsStretch = emitter.steps.size() - stretchStart >= kMostStepsWithoutJump;
        if (isLabel || endsStretch || emitter.deferred.empty() || emitter.deferred.size() == kMostDeferredLoads)
            restartAt(emitter, group);
        if (endsStretch) {
            emitJump(emitter, address);
            stretchStart = emitter.steps.size();
        }
        const std::optional<Cell> fallingIn = emitter.heldOf;
        std::optional<Cell> held = fallingIn;
        if (isLabel) {
            emitter.waysIn.push_back({address, address, fallingIn});
            openWayIn(emitter);
            const auto chosen = emitter.heldAtLabel.find(address);
            held = chosen != emitter.heldAtLabel.end() ? std::optional(chosen->second) : std::nullopt;
        }
        if (!emitter.latest && emitter.deferred.empty()) {
            forgetIntegers(emitter);  // the interpreter comes in without them, but for a reload
            if (held && fallingIn != held)
                emitReload(emitter, *held, true);
            emitter.heldOf = held;
            openWayIn(emitter);
            const Entrance entrance = {nullptr, topOf(group), function.lowestFrame, highestFrame};
            entrances.push_back({address, emitter.steps.size(), entrance, held});
        }
        next = fuseGroup(emitter, group);
    }
}

// For each label, a variable whose integer its ways in hold, the jumps back of a loop before the others.
std::map<int, Cell> heldAtLabels(std::span<const Emitter::WayIn> waysIn) {
    std::map<int, Cell> held;
    for (const bool backwards : {true, false}) {
        for (const Emitter::WayIn& way : waysIn) {
            if (way.held && (!backwards || way.from > way.label))
                held.try_emplace(way.label, *way.held);
        }
    }
    return held;
}

// Each pass knows what the one before has found at the ends of the jumps, and so carries the integers one label
// further, until they change no more.
constexpr int kMostPlanningPasses = 8;

// Only a variable that one of these stores into can be held. The AND and OR of && and || store nothing.
bool storesIntegers(const ProgramImage& code, const SurveyedFunction& function) {
    return std::ranges::any_of(function.words, [&](int address) {
        const Opcode opcode = opcodeOf(code[address]);
        if (opcode != Opcode::Remainder && !withBitwiseOperator(opcode, kIsKnown))
            return false;
        const auto next = std::find_if_not(code.begin() + address + 1, code.end(), changesNothing);
        return next != code.end() && isStore(opcodeOf(*next));
    });
}

void planAndFuse(Emitter& emitter, const Group& group, const SurveyedFunction& function,
                 std::vector<OpenEntrance>& entrances) {
    std::map<int, Cell> held;
    const int passes = storesIntegers(group.machine->code, function) ? kMostPlanningPasses : 0;
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<Step> steps;
        Emitter planning{steps};
        planning.heldAtLabel = held;
        std::vector<OpenEntrance> unused;
        fuseFunction(planning, group, function, unused);
        std::map<int, Cell> found = heldAtLabels(planning.waysIn);
        if (found == held)
            break;
        held = std::move(found);
    }
    emitter.heldAtLabel = std::move(held);
    fuseFunction(emitter, group, function, entrances);
    emitter.waysIn.clear();
}

Location locationOf(Cell cell) {
    return cell.fixed ? Location{.fixed = cell.fixed} : Location{.offset = cell.offset};
}

// Where the way of a branch leads to `return x;`, the branch makes the copy and the return itself.
void joinReturns(std::vector<Step>& steps, std::span<const Emitter::Branch> branches) {
    const auto valueOf = [](const Step* way) -> std::optional<Source> {
        for (const Source value : {Source::Frame, Source::Fixed}) {
            if (way && way->handler == copyAndReturnHandler(value, Home::Frame))
                return value;
        }
        return std::nullopt;
    };
    for (const Emitter::Branch& branch : branches) {
        Step& step = steps[branch.step];
        // A branch that has become a loop in place, as Euclid's, keeps it.
        if (step.handler != branchHandler(branch.comparison, branch.outcome, branch.left, branch.right))
            continue;
        for (const bool whenTaken : {true, false}) {
            const bool hasNext = branch.step + 1 < steps.size();
            const std::optional<Source> value = valueOf(whenTaken ? step.target : hasNext ? &step + 1 : nullptr);
            if (!value)
                continue;
            step.handler =
                branchAndReturnHandler(branch.comparison, branch.outcome, branch.left, branch.right, whenTaken, *value);
            break;
        }
    }
}

}  // namespace

void fuseCode(Machine& machine) {
    FusedCode& fused = machine.fused;
    fused = {};
    fused.entrances.resize(machine.code.size());
    fused.callers.resize(machine.stack.size());
    const Survey survey = surveyCode(machine.code);
    Emitter emitter{fused.steps};
    std::vector<OpenEntrance> entrances;
    std::map<int, Cell> heldAt;
    for (const SurveyedFunction& function : survey.functions) {
        planAndFuse(emitter, {&machine, &survey, 0}, function, entrances);
        heldAt.merge(emitter.heldAtLabel);
    }
    std::vector<std::size_t> firstStepAt(machine.code.size());
    std::vector<std::pair<std::size_t, std::size_t>> reloads;  // and the steps that they lead to
    for (OpenEntrance& open : entrances) {
        firstStepAt[open.address] = open.step;
        if (open.held) {
            const Handler reload = reloadHandler(open.held->fixed ? Home::Fixed : Home::Frame, false);
            emitter.steps.push_back({.handler = reload,
                                     .left = locationOf(*open.held),
                                     .address = open.address,
                                     .depth = open.entrance.depth});
            reloads.emplace_back(emitter.steps.size() - 1, open.step);
            open.step = emitter.steps.size() - 1;
        }
    }

    // Only now do the steps stay where they are.
    for (const OpenEntrance& open : entrances) {
        fused.entrances[open.address] = open.entrance;
        fused.entrances[open.address].step = &fused.steps[open.step];
    }
    for (const auto& [reload, first] : reloads)
        fused.steps[reload].target = &fused.steps[first];
    for (const Emitter::Jump& jump : emitter.jumps) {
        Step& step = fused.steps[jump.step];
        const auto held = heldAt.find(step.operand);
        const bool holdsIt = held != heldAt.end() && jump.held == held->second;
        step.target = holdsIt ? &fused.steps[firstStepAt[step.operand]] : fused.entrances[step.operand].step;
    }
    for (const auto& [index, inPlace, back] : emitter.repeaters) {
        if (Step& step = fused.steps[index]; step.target == &step - back)
            step.handler = inPlace;
    }
    for (const SurveyedFunction& function : survey.functions) {
        Entrance& entrance = fused.entrances[function.prologue] = fused.entrances[function.prologue + kPrologue.size()];
        entrance.isPrologue = true;
    }
    for (Step& step : fused.steps) {
        if (step.handler != callStep)
            continue;
        const Entrance& entrance = fused.entrances[step.operand];
        if (!entrance.isPrologue || entrance.lowestFrame > entrance.highestFrame) {
            step.handler = leaveStep;  // the interpreter makes the frame
            continue;
        }
        step.target = entrance.step;
        step.extra.returnAddress = step.address + 1;
        step.left.fixed = &machine.stack[entrance.lowestFrame];
        step.right.fixed = &machine.stack[entrance.highestFrame];
        if ((&step)[1].handler == copyHandler(Source::Frame, Home::Frame))
            step.handler = callAndCopyStep;
    }
    joinReturns(fused.steps, emitter.branches);
}

}  // namespace qor::script
