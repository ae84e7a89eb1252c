// Making, running and judging random command sequences.
#pragma once

#include <span>

#include "tests/sequences/sequence.hpp"

namespace qor::test {

struct Round {
    int64_t sequences = 0;
    int64_t started = 0;  // commands
    int64_t done = 0;     // or in velocity, in gear, in sync
    int64_t aborted = 0;
    int64_t failed = 0;
    std::vector<std::string> faults;  // each with its seed, and a model that qorsim runs up to the fault
};

constexpr Rig kAllRigs[] = {Rig::OneAxis, Rig::Coupled, Rig::Group, Rig::LoneGroup};

// Judges the sequences from `firstSeed` on, until that many commands have been started. The seed chooses the rig.
Round playRound(uint64_t firstSeed, int64_t commands, std::span<const Rig> rigs = kAllRigs);

}  // namespace qor::test
