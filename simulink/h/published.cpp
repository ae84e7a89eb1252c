// One table of published references for the whole process. Every module is a shared object of its own with its own
// copy of this code, so the table lives in pages that no module owns, and the process's environment tells each module
// where it is, under a name that holds the process id: a child process inherits the text, never the table.
#include "simulink/h/published.hpp"

#include <bit>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "os/processWide.hpp"
#include "simulink/h/message.hpp"

namespace qor {
namespace published {
namespace {

constexpr uint64_t kOwnerMark = kKindBits;     // the kind of the key that says an owner has published
constexpr uint64_t kWithdrawn = ~uint64_t{0};  // no address with a kind has all bits set
constexpr std::size_t kHeaderBytes = 4096;
constexpr uint64_t kTableMagic = 0x33'46'45'52'2d'52'4f'51;  // "QOR-REF3": a new layout of Table takes a new one
constexpr ReferenceKind kKinds[] = {ReferenceKind::Axis, ReferenceKind::Group, ReferenceKind::CamTable,
                                    ReferenceKind::Array};

// Linear probing. A withdrawn key stays until the keys are laid out again, which the next publication does once
// half the slots are taken.
struct Table {
    uint64_t magic = kTableMagic;
    uint64_t processId = 0;
    uint64_t live = 0;
    uint64_t used = 0;  // live and withdrawn
    uint64_t* keys = nullptr;
    uint64_t* owners = nullptr;  // beside their keys: whose withdrawal ends them
};
static_assert(sizeof(Table) <= kHeaderBytes);

constexpr std::size_t kTableBytes = kHeaderBytes + 2 * kCapacity * sizeof(uint64_t);

uint64_t keyOf(const void* address, uint64_t kind) {
    return std::bit_cast<uintptr_t>(address) | kind;
}

uint64_t keyOf(const void* address, ReferenceKind kind) {
    return keyOf(address, static_cast<uint64_t>(kind));
}

uint64_t ownerOf(const void* owner) {
    return std::bit_cast<uintptr_t>(owner);
}

uint64_t nextSlot(uint64_t slot) {
    return (slot + 1) & (kCapacity - 1);
}

// Null if it is not there.
uint64_t* slotHolding(const Table& table, uint64_t key) {
    for (uint64_t slot = slotOf(key, kCapacity - 1);; slot = nextSlot(slot)) {
        if (table.keys[slot] == key)
            return &table.keys[slot];
        if (table.keys[slot] == kFree)
            return nullptr;
    }
}

void put(Table& table, uint64_t key, uint64_t owner) {
    uint64_t slot = slotOf(key, kCapacity - 1);
    while (table.keys[slot] != kFree)
        slot = nextSlot(slot);
    table.keys[slot] = key;
    table.owners[slot] = owner;
    ++table.live;
    ++table.used;
}

void withdraw(Table& table, uint64_t& key) {
    key = kWithdrawn;
    --table.live;
}

// Lays the live keys out again without the withdrawn ones. A search must never meet a full table, so it takes at most
// half of it; beyond that a reference stays unpublished, and the blocks that read it say so.
bool makeRoom(Table& table, uint64_t more) {
    if (2 * (table.used + more) <= kCapacity)
        return true;
    if (2 * (table.live + more) > kCapacity) {
        blkPrintf("QOR: more than %llu references are published; the newest is refused\n",
                  static_cast<unsigned long long>(kCapacity / 2));
        return false;
    }
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    for (uint64_t slot = 0; slot < kCapacity; ++slot)
        if (const uint64_t key = std::exchange(table.keys[slot], kFree); key != kFree && key != kWithdrawn)
            kept.emplace_back(key, table.owners[slot]);
    table.live = 0;
    table.used = 0;
    for (const auto& [key, owner] : kept)
        put(table, key, owner);
    return true;
}

std::string anchorName() {
    return "QOR_PUBLISHED_REFERENCES_" + std::to_string(os::processId());
}

Table* createTable(const std::string& anchor) {
    auto* pages = static_cast<unsigned char*>(os::takePages(kTableBytes));
    if (!pages)
        return nullptr;
    auto* keys = reinterpret_cast<uint64_t*>(pages + kHeaderBytes);
    auto* table = new (pages) Table{.processId = os::processId(), .keys = keys, .owners = keys + kCapacity};
    os::setProcessNumber(anchor.c_str(), std::bit_cast<uintptr_t>(table));
    return table;
}

Table* findOrCreateTable() {
    const std::string anchor = anchorName();
    if (const std::optional<uint64_t> address = os::processNumber(anchor.c_str())) {
        auto* table = std::bit_cast<Table*>(static_cast<uintptr_t>(*address));
        if (table && table->magic == kTableMagic && table->processId == os::processId())
            return table;
    }
    return createTable(anchor);
}

Table* processTable = nullptr;  // as this module has found it
const uint64_t kNoKeys[1] = {kFree};

// Null if the system has no memory.
Table* sharedTable() {
    attach();
    return processTable;
}

}  // namespace

const uint64_t* keysSeenHere = kNoKeys;
uint64_t maskSeenHere = 0;

void attach() {
    if (!processTable && (processTable = findOrCreateTable())) {
        keysSeenHere = processTable->keys;
        maskSeenHere = kCapacity - 1;
    }
}

}  // namespace published

void publish(const void* address, ReferenceKind kind, const void* owner) {
    using namespace published;
    Table* table = sharedTable();
    if (!address || kind == ReferenceKind::None || !table || !makeRoom(*table, 2))
        return;  // then the reference is refused like any other number
    for (const ReferenceKind former : kKinds)
        if (uint64_t* key = slotHolding(*table, keyOf(address, former)))
            withdraw(*table, *key);
    put(*table, keyOf(address, kind), ownerOf(owner));
    if (!slotHolding(*table, keyOf(owner, kOwnerMark)))
        put(*table, keyOf(owner, kOwnerMark), ownerOf(owner));
}

void withdrawPublished(const void* owner) {
    using namespace published;
    Table* table = sharedTable();
    if (!table || !slotHolding(*table, keyOf(owner, kOwnerMark)))
        return;
    for (uint64_t slot = 0; slot < kCapacity; ++slot)
        if (const uint64_t key = table->keys[slot]; key != kFree && key != kWithdrawn) {
            if (table->owners[slot] == ownerOf(owner))
                withdraw(*table, table->keys[slot]);
        }
}

}  // namespace qor
