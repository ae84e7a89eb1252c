// One table of published references for the whole process. Every module is a shared object of its own with its own
// copy of this code, so the table lives in pages that no module owns, and the process's environment tells each module
// where it is, under a name that holds the process id: a child process inherits the text, never the table.
#include "simulink/h/published.hpp"

#include <bit>
#include <new>
#include <string>

#include "os/processWide.hpp"

namespace qor {
namespace published {
namespace {

constexpr uint64_t kOwnerMark = kKindBits;     // the kind of the key that says an owner has published
constexpr uint64_t kWithdrawn = ~uint64_t{0};  // no address with a kind has all bits set
constexpr uint64_t kSmallestCapacity = 256;
constexpr std::size_t kPageBytes = 4096;
constexpr uint64_t kTableMagic = 0x32'46'45'52'2d'52'4f'51;  // "QOR-REF2": a new layout of Table takes a new one
constexpr ReferenceKind kKinds[] = {ReferenceKind::Axis, ReferenceKind::Group, ReferenceKind::CamTable,
                                    ReferenceKind::Array};

uint64_t keyOf(const void* address, uint64_t kind) {
    return std::bit_cast<uintptr_t>(address) | kind;
}

uint64_t keyOf(const void* address, ReferenceKind kind) {
    return keyOf(address, static_cast<uint64_t>(kind));
}

uint64_t ownerOf(const void* owner) {
    return std::bit_cast<uintptr_t>(owner);
}

uint64_t capacityOf(const Table& table) {
    return table.mask + 1;
}

// Null if it is not there.
uint64_t* slotHolding(const Table& table, uint64_t key) {
    for (uint64_t slot = slotOf(key, table.mask);; slot = (slot + 1) & table.mask) {
        if (table.keys[slot] == key)
            return &table.keys[slot];
        if (table.keys[slot] == kFree)
            return nullptr;
    }
}

uint64_t freeSlotFor(const Table& table, uint64_t key) {
    uint64_t slot = slotOf(key, table.mask);
    while (table.keys[slot] != kFree)
        slot = (slot + 1) & table.mask;
    return slot;
}

// Keys and owners in one run of pages. False if the system has no memory.
bool takeEntries(Table& table, uint64_t capacity) {
    auto* pages = static_cast<uint64_t*>(os::takePages(2 * capacity * sizeof(uint64_t)));
    if (!pages)
        return false;
    table.mask = capacity - 1;
    table.keys = pages;
    table.owners = pages + capacity;
    return true;
}

void returnEntries(const Table& table) {
    os::returnPages(table.keys, 2 * capacityOf(table) * sizeof(uint64_t));
}

// Rebuilds the entries without the withdrawn ones, with room for `more`. False if the system has no memory.
bool makeRoom(Table& table, uint64_t more) {
    if (2 * (table.used + more) <= capacityOf(table))
        return true;
    uint64_t capacity = kSmallestCapacity;
    while (capacity < 4 * (table.live + more))
        capacity *= 2;
    Table rebuilt = table;
    if (!takeEntries(rebuilt, capacity))
        return false;
    rebuilt.used = table.live;
    for (uint64_t slot = 0; slot <= table.mask; ++slot)
        if (const uint64_t key = table.keys[slot]; key != kFree && key != kWithdrawn) {
            const uint64_t place = freeSlotFor(rebuilt, key);
            rebuilt.keys[place] = key;
            rebuilt.owners[place] = table.owners[slot];
        }
    returnEntries(table);
    table = rebuilt;
    return true;
}

void put(Table& table, uint64_t key, uint64_t owner) {
    const uint64_t slot = freeSlotFor(table, key);
    table.keys[slot] = key;
    table.owners[slot] = owner;
    ++table.live;
    ++table.used;
}

void withdraw(Table& table, uint64_t& key) {
    key = kWithdrawn;
    --table.live;
}

std::string anchorName() {
    return "QOR_PUBLISHED_REFERENCES_" + std::to_string(os::processId());
}

Table* createTable(const std::string& anchor) {
    void* pages = os::takePages(kPageBytes);
    if (!pages)
        return nullptr;
    auto* table = new (pages) Table{.magic = kTableMagic, .processId = os::processId()};
    if (!takeEntries(*table, kSmallestCapacity)) {
        os::returnPages(pages, kPageBytes);
        return nullptr;
    }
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

uint64_t nothing[1] = {kFree};
const Table kNothingPublished = {.keys = nothing};
Table* processTable = nullptr;  // as this module has found it

// Null if the system has no memory.
Table* sharedTable() {
    if (!processTable && (processTable = findOrCreateTable()))
        tableSeenHere = processTable;
    return processTable;
}

}  // namespace

const Table* tableSeenHere = &kNothingPublished;

bool holdsOnceSeen(uint64_t key) {
    return !processTable && sharedTable() && holds(key);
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
    for (uint64_t slot = 0; slot <= table->mask; ++slot)
        if (const uint64_t key = table->keys[slot]; key != kFree && key != kWithdrawn) {
            if (table->owners[slot] == ownerOf(owner))
                withdraw(*table, table->keys[slot]);
        }
}

}  // namespace qor
