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

// An address is a multiple of 8, so a key is the address with its kind in the three lowest bits.
constexpr uint64_t kKindBits = 7;
constexpr uint64_t kOwnerMark = 7;             // the kind of the key that says an owner has published
constexpr uint64_t kFree = 0;                  // never used: ends a search
constexpr uint64_t kWithdrawn = ~uint64_t{0};  // no address with a kind has all bits set
constexpr uint64_t kSmallestCapacity = 256;
constexpr std::size_t kPageBytes = 4096;
constexpr uint64_t kTableMagic = 0x32'46'45'52'2d'52'4f'51;  // "QOR-REF2", and the layout of Table
constexpr ReferenceKind kKinds[] = {ReferenceKind::Axis, ReferenceKind::Group, ReferenceKind::CamTable,
                                    ReferenceKind::Array};

// Open addressing with linear probing, at most half full. A withdrawn key stays until the table is rebuilt.
struct Table {
    uint64_t magic = kTableMagic;
    uint64_t processId = 0;
    uint64_t withdrawals = 0;
    uint64_t mask = 0;  // the capacity, a power of two, less one
    uint64_t* keys = nullptr;
    uint64_t* owners = nullptr;  // beside their keys: whose withdrawal ends them
    uint64_t live = 0;
    uint64_t used = 0;  // live and withdrawn
};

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

uint64_t slotOf(uint64_t key, uint64_t mask) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15;  // spreads keys that differ only in their high bits
    return ((key * kGolden) >> 32) & mask;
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
    ++table.withdrawals;
}

std::string anchorName() {
    return "QOR_PUBLISHED_REFERENCES_" + std::to_string(os::processId());
}

Table* createTable(const std::string& anchor) {
    void* pages = os::takePages(kPageBytes);
    if (!pages)
        return nullptr;
    auto* table = new (pages) Table{.processId = os::processId()};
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

constexpr uint64_t kNoWithdrawals = 0;
Table* processTable = nullptr;  // as this module has found it

// Null if the system has no memory.
Table* sharedTable() {
    if (!processTable && (processTable = findOrCreateTable()))
        withdrawals = &processTable->withdrawals;
    return processTable;
}

}  // namespace

Memo lastFound[static_cast<std::size_t>(ReferenceKind::Count)];
const uint64_t* withdrawals = &kNoWithdrawals;

bool lookUp(uint64_t bits, ReferenceKind kind) {
    const Table* table = sharedTable();
    if (!table || kind == ReferenceKind::None || kind == ReferenceKind::Count || (bits & kKindBits) != 0)
        return false;
    if (!slotHolding(*table, bits | static_cast<uint64_t>(kind)))
        return false;
    lastFound[static_cast<std::size_t>(kind)] = {bits, table->withdrawals};
    return true;
}

}  // namespace published

void publish(const void* address, ReferenceKind kind, const void* owner) {
    using namespace published;
    Table* table = sharedTable();
    if (!address || kind == ReferenceKind::None || kind == ReferenceKind::Count || !table || !makeRoom(*table, 2))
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
