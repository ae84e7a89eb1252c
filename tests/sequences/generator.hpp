// What the parts of the generator share.
#pragma once

#include <random>

#include "tests/sequences/sequence.hpp"

namespace qor::test {

// Without the library's distributions, so that a seed means the same on every system. For the same reason no call has
// two throws among its arguments, unless they stand in braces.
struct Dice {
    std::mt19937_64 engine;

    int below(size_t count) { return static_cast<int>(engine() % count); }
    bool oneIn(int count) { return below(count) == 0; }

    // Often a round share of the span, which makes things coincide.
    double between(double low, double high) {
        const int parts = oneIn(3) ? 4 : 1000;
        return low + (high - low) * below(parts + 1) / parts;
    }

    double within(double reach) { return between(-reach, reach); }

    template <class Item>
    Item pick(std::initializer_list<Item> items) {
        return items.begin()[below(items.size())];
    }
};

struct Generator {
    Dice dice;
    Sequence sequence;
    std::vector<std::string> chainEnds = {};  // the reference of each axis, behind its last block so far
    bool givesJerks = false;                  // also where the axes have no jerk limit
    bool superimposes = false;
    double reach = 0;  // of most moves; short ones often end in the step in which another command starts
    int system = Mcs;  // of most group commands
};

// Each of these fills in the values of `command`, and adds its block at the end of its chain.
void addAxisCommand(Generator& generator, CommandSetup& command, const Value& execute);
void addGroupCommand(Generator& generator, CommandSetup& command, const Value& execute);

// Sometimes no way at all, or one of about a step.
inline double randomReach(Generator& generator) {
    return generator.dice.oneIn(6) ? generator.dice.pick({0.0, 1e-4, 0.02, 0.5}) : generator.reach;
}

}  // namespace qor::test
