// qorgrouppairs [STRIDE [OFFSET]]: plays the table of group command pairs, every STRIDE-th case from OFFSET on (all of
// them by default), and prints each fault and a summary. Several processes with one stride and different offsets
// share the table between them.
// qorgrouppairs --random SEED COUNT: plays COUNT cases drawn from the seed instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/MC_COORD/group/pairs.hpp"

namespace {

int report(const qor::test::PairRound& round, size_t of) {
    for (const std::string& fault : round.faults)
        std::puts(fault.c_str());
    std::printf("# %zu of %zu cases played, %zu faults\n", round.cases, of, round.faults.size());
    return round.faults.empty() ? 0 : 1;
}

int usage() {
    std::fputs("usage: qorgrouppairs [STRIDE [OFFSET]] | --random SEED COUNT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--random") == 0) {
        if (argc != 4)
            return usage();
        const long long seed = std::strtoll(argv[2], nullptr, 10);
        const long long count = std::strtoll(argv[3], nullptr, 10);
        if (seed < 0 || count <= 0)
            return usage();
        return report(qor::test::playRandomPairs(static_cast<unsigned>(seed), static_cast<size_t>(count)),
                      static_cast<size_t>(count));
    }
    const long long stride = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 1;
    const long long offset = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
    if (argc > 3 || stride <= 0 || offset < 0)
        return usage();
    return report(qor::test::playPairs(static_cast<size_t>(stride), static_cast<size_t>(offset)),
                  qor::test::pairCount());
}
