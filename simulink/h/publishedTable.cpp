// The process's one table of published references. It is a library of its own, which every module loads from beside
// itself, so that all modules of a build meet in one table that the loader keeps once for the process: nothing that
// lies outside the process's memory, in its environment say, is ever read to find it.
#include "simulink/h/publishedTable.hpp"

#include <bit>
#include <cstdlib>

namespace qor::published {
namespace {

constexpr uint64_t kOwnerMark = kKindBits;     // the kind of the key that says an owner has published
constexpr uint64_t kWithdrawn = ~uint64_t{0};  // no address with a kind has all bits set
constexpr uint64_t kSmallestCapacity = 256;    // 2 KiB of keys, which most models never outgrow

const uint64_t kNoSlots[1] = {kFree};

// Linear probing, at most half full. A withdrawn key stays until the keys are laid out anew.
struct Table {
    Keys keys = {.mask = 0, .slots = kNoSlots};
    uint64_t* owners = nullptr;  // beside their keys, in one allocation: whose withdrawal ends them
    LetGo* letGos = nullptr;     // beside the owners: what the record does when a block ends
    uint64_t live = 0;
    uint64_t used = 0;  // live and withdrawn
};

Table table;

uint64_t capacityOf(const Table& of) {
    return of.keys.mask + 1;
}

uint64_t* slotsOf(const Table& of) {
    return const_cast<uint64_t*>(of.keys.slots);  // this library's own memory once anything is published
}

bool isLive(uint64_t key) {
    return key != kFree && key != kWithdrawn;
}

// Null if it is not there.
uint64_t* slotHolding(uint64_t key) {
    uint64_t* slots = slotsOf(table);
    for (uint64_t slot = slotOf(key, table.keys.mask);; slot = (slot + 1) & table.keys.mask) {
        if (slots[slot] == key)
            return &slots[slot];
        if (slots[slot] == kFree)
            return nullptr;
    }
}

void put(uint64_t key, uint64_t owner, LetGo letGo) {
    uint64_t* slots = slotsOf(table);
    uint64_t slot = slotOf(key, table.keys.mask);
    while (slots[slot] != kFree)
        slot = (slot + 1) & table.keys.mask;
    slots[slot] = key;
    table.owners[slot] = owner;
    table.letGos[slot] = letGo;
    ++table.live;
    ++table.used;
}

void withdraw(uint64_t& key) {
    key = kWithdrawn;
    --table.live;
}

// Lays the live keys out anew, without the withdrawn ones, with room for `more`. False if the system has no memory.
bool makeRoom(uint64_t more) {
    if (table.owners && 2 * (table.used + more) <= capacityOf(table))
        return true;
    uint64_t capacity = kSmallestCapacity;
    while (capacity < 4 * (table.live + more))
        capacity *= 2;
    static_assert(sizeof(LetGo) == sizeof(uint64_t));
    auto* memory = static_cast<uint64_t*>(std::calloc(3 * capacity, sizeof(uint64_t)));  // keys, owners, LetGos
    if (!memory)
        return false;
    const Table old = table;
    table = {.keys = {.mask = capacity - 1, .slots = memory},
             .owners = memory + capacity,
             .letGos = reinterpret_cast<LetGo*>(memory + 2 * capacity)};
    if (old.owners) {
        for (uint64_t slot = 0; slot < capacityOf(old); ++slot)
            if (isLive(old.keys.slots[slot]))
                put(old.keys.slots[slot], old.owners[slot], old.letGos[slot]);
        std::free(slotsOf(old));
    }
    return true;
}

}  // namespace
}  // namespace qor::published

using namespace qor::published;
using qor::LetGo;

uint64_t qorPublishedLayout() {
    return kTableLayout;
}

const Keys* qorPublishedKeys() {
    return &table.keys;
}

bool qorPublish(uint64_t address, uint64_t kind, uint64_t owner, LetGo letGo) {
    if (!makeRoom(2))
        return false;
    for (uint64_t former = 1; former < kOwnerMark; ++former)  // an address has one kind at a time
        if (uint64_t* key = slotHolding(address | former))
            withdraw(*key);
    put(address | kind, owner, letGo);
    if (!slotHolding(owner | kOwnerMark))
        put(owner | kOwnerMark, owner, nullptr);
    return true;
}

void qorWithdrawPublished(uint64_t owner) {
    if (!slotHolding(owner | kOwnerMark))
        return;
    uint64_t* slots = slotsOf(table);
    for (uint64_t slot = 0; slot < capacityOf(table); ++slot)
        if (isLive(slots[slot]) && table.owners[slot] == owner)
            withdraw(slots[slot]);
}

void qorLetGoEverywhere(const void* ending) {
    // A LetGo publishes nothing, so the keys stay where they are while it runs.
    for (uint64_t slot = 0; slot < capacityOf(table); ++slot)
        if (isLive(table.keys.slots[slot]) && table.letGos[slot])
            table.letGos[slot](std::bit_cast<void*>(table.keys.slots[slot] & ~kKindBits), ending);
}
