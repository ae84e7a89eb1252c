// qorgrouppairs [STRIDE [OFFSET]]: plays the table of group command pairs, every STRIDE-th case from OFFSET on (all of
// them by default), and prints each fault and a summary. Several processes with one stride and different offsets
// share the table between them.
#include <cstdio>
#include <cstdlib>

#include "tests/MC_COORD/group/pairs.hpp"

int main(int argc, char** argv) {
    const long long stride = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 1;
    const long long offset = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
    if (argc > 3 || stride <= 0 || offset < 0) {
        std::fputs("usage: qorgrouppairs [STRIDE [OFFSET]]\n", stderr);
        return 2;
    }
    const qor::test::PairRound round = qor::test::playPairs(static_cast<size_t>(stride), static_cast<size_t>(offset));
    for (const std::string& fault : round.faults)
        std::puts(fault.c_str());
    std::printf("# %zu of %zu cases played, %zu faults\n", round.cases, qor::test::pairCount(), round.faults.size());
    return round.faults.empty() ? 0 : 1;
}
