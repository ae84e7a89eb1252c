// Every pair of group commands, one behind the other, on axes that bear the group's limits and no more.
//
// The first command runs from rest; the second comes in at one of the phases of the first, with each buffer and
// transition mode, turning any way from the first's end. However they meet, no axis may leave its limits, the group
// may not stop on an error, and every command is Done or displaced.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qor::test {

struct PairRound {
    size_t cases = 0;  // played
    std::vector<std::string> faults;
};

// The number of cases in the table.
size_t pairCount();

// Plays the cases offset, offset + stride, ... of the table.
PairRound playPairs(size_t stride, size_t offset = 0);

// Plays `count` cases drawn from the seed: any turn, speed, acceleration and jerk within the limits, any moment of
// the first command, in the plane or in space.
PairRound playRandomPairs(unsigned seed, size_t count);

}  // namespace qor::test
