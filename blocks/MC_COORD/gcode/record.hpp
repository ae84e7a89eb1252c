// What a line of an NC program becomes, and the queues in which it travels from the reader to the axes group.
#pragma once

#include <array>
#include <cstddef>

#include "blocks/MC_COORD/geometry/vector3.hpp"

namespace qor::gcode {

constexpr int kErrCannotClose = -308;
constexpr int kErrInterference = -1000;  // the cutter does not fit the contour
constexpr int kWarnShortLeadIn = 1000;   // the program runs on

// The values are those of the block's motion-type output.
enum class RecordType { Dwell = 1, Rapid, Line, Clockwise, Counterclockwise };

enum class LengthMode { Off, Add, Subtract };  // G49, G43, G44
enum class CutterSide { Off, Left, Right };    // G40, G41, G42

constexpr int kNoLineNumber = -1;

// In millimetres and seconds. The reader gives program coordinates, the compensation turns them into product ones.
struct NcRecord {
    RecordType type = RecordType::Rapid;
    Vector3 end;     // X, Y, Z
    Vector3 rotary;  // A, B, C
    Vector3 centre;  // of an arc, as an absolute point
    double feed = 0;
    int spindleSpeed = 0;
    int tool = 0;
    int lineNumber = kNoLineNumber;
    int workOffset = 0;  // 0 for G54
    int dwellSteps = 0;
    LengthMode lengthMode = LengthMode::Off;
    int lengthNumber = 0;  // H
    CutterSide side = CutterSide::Off;
    int radiusNumber = 0;  // D
};

constexpr bool isArc(RecordType type) {
    return type == RecordType::Clockwise || type == RecordType::Counterclockwise;
}

// First in, first out. It never drops an item: whoever pushes looks at the room first, and whoever pops at the size.
template <class Item, std::size_t Capacity>
class Queue {
public:
    std::size_t size() const { return size_; }
    std::size_t room() const { return Capacity - size_; }
    bool empty() const { return size_ == 0; }

    // 0 is the oldest.
    const Item& operator[](std::size_t position) const { return items_[(oldest_ + position) % Capacity]; }

    void push(const Item& item) { items_[(oldest_ + size_++) % Capacity] = item; }

    Item pop() {
        const Item item = items_[oldest_];
        oldest_ = (oldest_ + 1) % Capacity;
        --size_;
        return item;
    }

private:
    std::array<Item, Capacity> items_{};
    std::size_t oldest_ = 0;
    std::size_t size_ = 0;
};

using RecordQueue = Queue<NcRecord, 16>;

// The M codes that act before a record's motion, then kEndOfCodes, then those of the next record.
using MCodeQueue = Queue<int, 365>;
constexpr int kEndOfCodes = -1;

enum MCode : int {
    kSpindleClockwise = 3,
    kSpindleCounterclockwise = 4,
    kSpindleOff = 5,
    kMistOn = 7,
    kFloodOn = 8,
    kCoolantOff = 9,
    kProgramEnd = 30,
    kCall = 98,
    kReturn = 99,
};

}  // namespace qor::gcode
