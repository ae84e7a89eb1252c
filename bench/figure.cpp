// qorbench: runs the figures and prints them as one table.
#include "bench/figure.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "host/simulation.hpp"

namespace qor::bench {
namespace {

// Turns each Figure into a benchmark, runs them all and prints a table row for each. The
// constructors register while the program's static objects are built, so the list is complete
// before main starts. The library then calls each measurement this many times, and the reporter
// gets those runs together and prints the lowest. The measurements do their own timing; the
// library's clock is not used.
constexpr int kPasses = 15;

struct TableReporter : benchmark::BenchmarkReporter {
    bool ReportContext(const Context&) override {
        std::printf("| %-68s | %9s | %9s | %-22s | %-6s |\n", "figure", "measured", "at most", "unit", "");
        std::printf("|---|--:|--:|---|---|\n");
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        // The library hands over its mean, median and the like in a call of their own, which would
        // print a second row.
        if (runs.front().run_type != Run::RT_Iteration)
            return;
        const auto measured = [](const Run& run) { return run.counters.at("measured").value; };
        const Run& best = *std::ranges::min_element(runs, {}, measured);
        const double target = best.counters.at("target");
        std::printf("| %-68s | %9.4g | %9.4g | %-22s | %-6s |\n", best.run_name.function_name.c_str(), measured(best),
                    target, best.report_label.c_str(), measured(best) <= target ? "met" : "MISSED");
        // Shows each row at once, while the slower figures are still running.
        std::fflush(stdout);
    }
};

void stepOrThrow(host::Simulation& simulation) {
    if (const host::Failure failure = host::step(simulation))
        throw std::runtime_error(failure->cause);
}

}  // namespace

// The object itself keeps nothing: the registered closure owns the measurement. It holds only the
// pointer to the unit, so that text has to live until the end of the run, as a literal does. One
// iteration is fixed, because the library would otherwise repeat a measurement until its own clock
// was satisfied.
Figure::Figure(const char* name, double atMost, const char* unit, std::function<double()> measure) {
    const auto run = [atMost, unit, measure = std::move(measure)](benchmark::State& state) {
        for ([[maybe_unused]] auto pass : state)
            state.counters["measured"] = measure();
        state.counters["target"] = atMost;
        state.SetLabel(unit);
    };
    benchmark::RegisterBenchmark(name, run)->Iterations(1)->Repetitions(kPasses);
}

double nanosecondsOf(const std::function<void()>& work) {
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
}

double nanosecondsPerStep(const test::Model& model, double begin) {
    // Loading and the steps before `begin` are not timed. `begin` has to lie before the stop, so
    // that there are steps to divide by.
    const std::shared_ptr<host::Simulation> simulation = model.started();
    while (simulation->time < begin)
        stepOrThrow(*simulation);
    const int64_t first = simulation->nextStep;
    const double elapsed = nanosecondsOf([&] {
        while (!host::hasEnded(*simulation))
            stepOrThrow(*simulation);
    });
    return elapsed / static_cast<double>(simulation->nextStep - first);
}

}  // namespace qor::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qor::bench::TableReporter table;
    // The exit code tells only whether a benchmark ran; a missed target shows in the table alone.
    return benchmark::RunSpecifiedBenchmarks(&table) > 0 ? 0 : 1;
}
