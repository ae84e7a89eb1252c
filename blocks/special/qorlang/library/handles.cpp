// The instructions that use the handle table: their operands, their checks and their slots.
#include <algorithm>

#include "blocks/special/qorlang/library/devices.hpp"
#include "blocks/special/qorlang/library/library.hpp"

namespace qor::script {
namespace {

constexpr double kIndexLimit = 1e7;
constexpr int kMostBytes = 4095;

// The slot of the handle on top. Null for a number that is no handle, which ends the run.
HandleSlot* slotOfTop(Run& run) {
    const std::int64_t handle = integerAt(run, 0);
    if (liesBelow({handle}, std::ssize(run.machine.handles)))
        return &run.machine.handles[handle];
    abandon(run, kErrInvalidKind);
    return nullptr;
}

// Null for a full table, which ends the run.
HandleSlot* lowestFreeSlot(Run& run) {
    HandleTable& handles = run.machine.handles;
    for (std::size_t handle = kValueFileSlot + 1; handle < handles.size(); ++handle) {
        if (handles[handle].kind == kFreeKind)
            return &handles[handle];
    }
    abandon(run, kErrRange);
    return nullptr;
}

// What a script gets for an attempt to fill a slot.
int handleOr(const Run& run, const HandleSlot& slot, int code) {
    return slot.kind == kFreeKind ? code : static_cast<int>(&slot - run.machine.handles.data());
}

int openDataFile(Run& run, HandleSlot& slot, int kind) {
    slot = {};
    os::File file;
    const int status = dat_open(run.machine.fileNames(), kind, file);
    if (status == kOk)
        slot = {kind, std::move(file)};
    return status;
}

// The file for the index on top. Null if the run has ended.
const os::File* valueFile(Run& run, int kind) {
    const double index = top(run);
    const bool isBeforeStart = run.checks != Checks::Plain && !isTextKind(kind) && index < 0;
    if (!admits(run, {expected(kind < kDataFileKinds && run.sp >= 2), vital(std::abs(index) < kIndexLimit),
                      vital(!isBeforeStart, kErrInvalidKind)}))
        return nullptr;
    HandleSlot& slot = run.machine.handles[kValueFileSlot];
    if (slot.kind != kind || slot.kind == kFreeKind) {
        if (const int status = openDataFile(run, slot, kind); status != kOk)
            endAtInstruction(run, status);
    }
    return std::get_if<os::File>(&slot.device);
}

// parity, rate. False ends the run.
bool openPortInto(Run& run, HandleSlot& slot, int kind) {
    const bool isNamed = kind == kNamedSerialKind;
    std::optional<os::SerialPort> port =
        openPort(isNamed ? run.machine.fileNames().device : os::serialPortName(kind - kFirstSerialKind));
    if (!port)
        return true;
    if (!preparePort(*port, top(run), top(run, 1)))
        return false;
    slot = {kind, std::move(*port)};
    return true;
}

// port, address
os::Endpoint endpointAt(Run& run, int depth) {
    return {toUnsigned(top(run, depth)), static_cast<std::uint16_t>(integerAt(run, depth + 1))};
}

// The cells for `count` options, which start at the operand below the handle.
std::optional<std::span<double>> optionCells(Run& run, int count) {
    const CellRange cells = {integerAt(run, 1), count};
    if (!admits(run, {expected(liesBelow(cells, run.sp - 1)), vital(liesIn(cells, run.stack))}))
        return std::nullopt;
    return cellsOf(cells, run.stack);
}

int receiveCells(const HandleSlot& slot, std::span<double> cells) {
    std::array<char, kMostBytes> bytes;
    const int result = receiveFrom(slot, {bytes.data(), cells.size()});
    for (int index = 0; index < result; ++index)
        cells[index] = static_cast<unsigned char>(bytes[index]);
    return result;
}

int sendCells(const HandleSlot& slot, std::span<const double> cells) {
    std::array<char, kMostBytes> bytes;
    std::ranges::transform(cells, bytes.begin(), [](double cell) { return static_cast<char>(toUnsigned(cell)); });
    return sendTo(slot, {bytes.data(), cells.size()});
}

}  // namespace

// index -> value
void loadValue(Run& run, int kind) {
    if (const os::File* file = valueFile(run, kind))
        top(run) = isTextKind(kind) ? dat_read_value(*file, toInteger(top(run))) : readBinaryValue(*file, top(run));
}

// value, index ->
void saveValue(Run& run, int kind) {
    const os::File* file = valueFile(run, kind);
    if (!file)
        return;
    const double index = pop(run);
    const double value = pop(run);
    const int status =
        isTextKind(kind) ? dat_write_value(*file, toInteger(index), value) : writeBinaryValue(*file, index, value);
    if (status != kOk)
        blkPrintf("QORLANG: write failed (error=%i)\n", status);
}

// what the kind needs -> handle or code
void openHandle(Run& run, int kind) {
    const int operands = operandsOfOpen(kind);
    if (!admits(run, {expected(kind >= 0 && run.sp >= operands + 2), vital(run.sp + 1 >= operands)}))
        return;
    HandleSlot* slot = lowestFreeSlot(run);
    if (!slot)
        return;

    if (isSerialKind(kind)) {
        if (!openPortInto(run, *slot, kind))
            return abandon(run, kErrFileNotFound);
    } else if (isSocketKind(kind)) {
        if (std::optional<os::Socket> socket = openSocket(kind, endpointAt(run, 0), endpointAt(run, 2)))
            *slot = {kind, std::move(*socket)};
    } else {
        openDataFile(run, *slot, kind);
    }
    const bool isDevice = isSerialKind(kind) || isSocketKind(kind);
    replaceOperands(run, operands, handleOr(run, *slot, isDevice ? kErrFileNotFound : kErrInvalidKind));
}

// handle ->
void closeHandle(Run& run) {
    HandleSlot* slot = admits(run, {expected(run.sp >= 3)}) ? slotOfTop(run) : nullptr;
    if (!slot || !admits(run, {expected(slot->kind != kFreeKind, kErrHandleNotOpen)}))
        return;
    *slot = {};
    pop(run);
}

// buffer, handle -> result
void exchangeOptions(Run& run, Opcode opcode) {
    HandleSlot* slot = admits(run, {expected(run.sp >= 3)}) ? slotOfTop(run) : nullptr;
    if (!slot)
        return;
    const bool gets = opcode == Opcode::GetOptions;
    if (const auto* file = std::get_if<os::File>(&slot->device)) {
        if (const auto cells = optionCells(run, kFileOptionCount))
            replaceOperands(run, 2, gets ? getOptions(*file, *cells) : setOptions(*file, *cells));
    } else if (auto* port = std::get_if<os::SerialPort>(&slot->device)) {
        const auto cells = optionCells(run, kSerialOptionCount);
        if (cells && (gets ? getOptions(*port, *cells) : setOptions(*port, *cells)))
            replaceOperands(run, 2, kOk);
        else if (cells)
            abandon(run, kErrFileNotFound);
    } else {
        replaceOperands(run, 2, isSocketKind(slot->kind) ? kErrNotSupported : kErrInvalidKind);
    }
}

// handle -> handle or code
void acceptConnection(Run& run) {
    const HandleSlot* listener = admits(run, {expected(run.sp >= 2)}) ? slotOfTop(run) : nullptr;
    if (!listener)
        return;
    if (listener->kind != kTcpServerKind) {
        top(run) = kErrInvalidKind;
    } else if (HandleSlot* slot = lowestFreeSlot(run)) {
        const int status = acceptInto(*slot, *std::get_if<os::Socket>(&listener->device));
        top(run) = handleOr(run, *slot, status);
    }
}

// count, buffer, handle -> count or code; one byte in each cell
void transferBytes(Run& run, Opcode opcode) {
    const CellRange buffer = {integerAt(run, 1), integerAt(run, 2)};
    if (!admits(run, {vital(buffer.count <= kMostBytes, kErrInternal),
                      expected(run.sp > 4 && buffer.count >= 1 && buffer.start >= 1 && liesBelow(buffer, run.sp - 2)),
                      vital(run.sp >= 2 && liesIn(buffer, run.stack))}))
        return;
    const std::span<double> cells = cellsOf(buffer, run.stack);
    if (const HandleSlot* slot = slotOfTop(run))
        replaceOperands(run, 3, opcode == Opcode::Receive ? receiveCells(*slot, cells) : sendCells(*slot, cells));
}

}  // namespace qor::script
