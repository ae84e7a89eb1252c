// qorsoak PLANS [SEED]: plans that many random moves, judges each by integrating it, and lists those that fail.
#include <cstdio>
#include <cstdlib>

#include "tests/MC_SINGLE/trajectory/randomPlans.hpp"

int main(int argc, char** argv) {
    const long long plans = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 0;
    if (plans <= 0 || argc > 3) {
        std::fputs("usage: qorsoak PLANS [SEED]\n", stderr);
        return 2;
    }
    const auto [failures, refused, checkRefusals] =
        qor::test::judgeRandomPlans(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1, plans);
    for (const std::string& failure : failures)
        std::puts(failure.c_str());
    std::printf("%lld plans, %zu failures, %lld refused at the edges of scale, %lld checks refused\n", plans,
                failures.size(), static_cast<long long>(refused), static_cast<long long>(checkRefusals));
    return failures.empty() ? 0 : 1;
}
