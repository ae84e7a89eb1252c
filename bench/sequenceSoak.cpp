// qorsequences COMMANDS [SEED]: runs random sequences of that many commands in all, and prints the model of each that
// fails. `qorsequences 1 SEED` repeats one sequence.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "tests/sequences/round.hpp"

int main(int argc, char** argv) {
    const long long commands = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 0;
    if (commands <= 0 || argc > 3) {
        std::fputs("usage: qorsequences COMMANDS [SEED]\n", stderr);
        return 2;
    }
    const qor::test::Round round = qor::test::playRound(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0, commands);
    for (const std::string& fault : round.faults)
        std::puts(fault.c_str());
    std::printf("# %" PRId64 " commands (%" PRId64 " done, %" PRId64 " aborted, %" PRId64 " failed) in %" PRId64
                " sequences, %zu faults\n",
                round.started, round.done, round.aborted, round.failed, round.sequences, round.faults.size());
    return round.faults.empty() ? 0 : 1;
}
