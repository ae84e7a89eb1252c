// qorsequences COMMANDS [SEED [RIG]]: runs random sequences of that many commands in all, and prints the model of each
// that fails. `qorsequences 1 SEED` repeats one sequence. RIG (axis, coupled, group or lone-group) plays that rig
// alone.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/sequences/round.hpp"

namespace {

constexpr std::pair<std::string_view, qor::test::Rig> kRigNames[] = {{"axis", qor::test::Rig::OneAxis},
                                                                     {"coupled", qor::test::Rig::Coupled},
                                                                     {"group", qor::test::Rig::Group},
                                                                     {"lone-group", qor::test::Rig::LoneGroup}};

}  // namespace

int main(int argc, char** argv) {
    const long long commands = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 0;
    const auto named = std::ranges::find(kRigNames, argc > 3 ? std::string_view(argv[3]) : "",
                                         [](const auto& entry) { return entry.first; });
    if (commands <= 0 || argc > 4 || (argc > 3 && named == std::end(kRigNames))) {
        std::fputs("usage: qorsequences COMMANDS [SEED [axis|coupled|group|lone-group]]\n", stderr);
        return 2;
    }
    const std::span<const qor::test::Rig> rigs =
        argc > 3 ? std::span(&named->second, 1) : std::span<const qor::test::Rig>(qor::test::kAllRigs);
    const qor::test::Round round =
        qor::test::playRound(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0, commands, rigs);
    for (const std::string& fault : round.faults)
        std::puts(fault.c_str());
    std::printf("# %" PRId64 " commands (%" PRId64 " done, %" PRId64 " aborted, %" PRId64 " failed) in %" PRId64
                " sequences, %zu faults\n",
                round.started, round.done, round.aborted, round.failed, round.sequences, round.faults.size());
    return round.faults.empty() ? 0 : 1;
}
