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
constexpr uint64_t kSmallestCapacity = 256;    // 2 KiB of keys, which most models never outgrow
constexpr std::size_t kHeaderBytes = 4096;
constexpr uint64_t kTableMagic = 0x34'46'45'52'2d'52'4f'51;  // "QOR-REF4": a new layout of Table takes a new one
constexpr ReferenceKind kKinds[] = {ReferenceKind::Axis, ReferenceKind::Group, ReferenceKind::CamTable,
                                    ReferenceKind::Array};

// Linear probing, at most half full. A withdrawn key stays until the keys are laid out anew.
struct Table {
    uint64_t magic = kTableMagic;
    uint64_t processId = 0;
    Keys keys;
    uint64_t* owners = nullptr;  // beside their keys, in the same pages: whose withdrawal ends them
    uint64_t live = 0;
    uint64_t used = 0;  // live and withdrawn
};
static_assert(sizeof(Table) <= kHeaderBytes);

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
    return table.keys.mask + 1;
}

uint64_t* slotsOf(const Table& table) {
    return const_cast<uint64_t*>(table.keys.slots);  // the table's own pages, which only this code writes
}

// Null if it is not there.
uint64_t* slotHolding(const Table& table, uint64_t key) {
    uint64_t* slots = slotsOf(table);
    for (uint64_t slot = slotOf(key, table.keys.mask);; slot = (slot + 1) & table.keys.mask) {
        if (slots[slot] == key)
            return &slots[slot];
        if (slots[slot] == kFree)
            return nullptr;
    }
}

void put(Table& table, uint64_t key, uint64_t owner) {
    uint64_t* slots = slotsOf(table);
    uint64_t slot = slotOf(key, table.keys.mask);
    while (slots[slot] != kFree)
        slot = (slot + 1) & table.keys.mask;
    slots[slot] = key;
    table.owners[slot] = owner;
    ++table.live;
    ++table.used;
}

void withdraw(Table& table, uint64_t& key) {
    key = kWithdrawn;
    --table.live;
}

// Keys and owners in one run of pages. False if the system has no memory.
bool takeSlots(Table& table, uint64_t capacity) {
    auto* pages = static_cast<uint64_t*>(os::takePages(2 * capacity * sizeof(uint64_t)));
    if (!pages)
        return false;
    table.keys = {.mask = capacity - 1, .slots = pages};
    table.owners = pages + capacity;
    table.live = 0;
    table.used = 0;
    return true;
}

// Lays the live keys out anew, without the withdrawn ones, with room for `more`. False if the system has no memory.
bool makeRoom(Table& table, uint64_t more) {
    if (2 * (table.used + more) <= capacityOf(table))
        return true;
    uint64_t capacity = kSmallestCapacity;
    while (capacity < 4 * (table.live + more))
        capacity *= 2;
    const Table old = table;
    if (!takeSlots(table, capacity))
        return false;
    for (uint64_t slot = 0; slot < capacityOf(old); ++slot)
        if (const uint64_t key = old.keys.slots[slot]; key != kFree && key != kWithdrawn)
            put(table, key, old.owners[slot]);
    os::returnPages(slotsOf(old), 2 * capacityOf(old) * sizeof(uint64_t));
    return true;
}

std::string anchorName() {
    return "QOR_PUBLISHED_REFERENCES_" + std::to_string(os::processId());
}

Table* createTable(const std::string& anchor) {
    void* pages = os::takePages(kHeaderBytes);
    if (!pages)
        return nullptr;
    auto* table = new (pages) Table{.processId = os::processId(), .keys = {}};
    if (!takeSlots(*table, kSmallestCapacity)) {
        os::returnPages(pages, kHeaderBytes);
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

Table* processTable = nullptr;  // as this module has found it
const uint64_t kNoSlots[1] = {kFree};
const Keys kNoKeys = {.mask = 0, .slots = kNoSlots};

// Null if the system has no memory.
Table* sharedTable() {
    attach();
    return processTable;
}

}  // namespace

const Keys* keysSeenHere = &kNoKeys;

void attach() {
    if (!processTable && (processTable = findOrCreateTable()))
        keysSeenHere = &processTable->keys;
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
    uint64_t* slots = slotsOf(*table);
    for (uint64_t slot = 0; slot < capacityOf(*table); ++slot)
        if (slots[slot] != kFree && slots[slot] != kWithdrawn && table->owners[slot] == ownerOf(owner))
            withdraw(*table, slots[slot]);
}

}  // namespace qor
