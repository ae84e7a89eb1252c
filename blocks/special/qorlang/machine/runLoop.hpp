// The loop of a run.
#pragma once

#include "blocks/special/qorlang/fusion/steps.hpp"
#include "blocks/special/qorlang/machine/run.hpp"

namespace qor::script {

// The block lets every run go on to its end; a fuzzer has to cut short the programs that have none.
template <class MayGoOn>
int runWhile(Machine& machine, Checks checks, MayGoOn mayGoOn) {
    Run run{machine, checks};
    while (!run.result && mayGoOn()) {
        const Step* step = checks == Checks::Plain ? enterFusedCode(run) : nullptr;
        while (step && mayGoOn())
            step = performChain(run, step);
        if (!step)
            executeInstruction(run);
    }
    return run.result.value_or(kSuspended);
}

}  // namespace qor::script
