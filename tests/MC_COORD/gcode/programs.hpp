// Runs NC programs through the reader and the compensation, without a group.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "blocks/MC_COORD/gcode/compensation.hpp"
#include "tests/support/console.hpp"
#include "tests/support/files.hpp"

namespace qor::test {

// Reads program 1 of a set of texts to its end and gathers what comes out. interpret writes the
// texts to a folder, starts the reader and calls prepareRecords round after round, emptying the
// queues each time so that the next round has room. Outcome keeps the records, M codes, code and
// console text, and NcSetup supplies the tables and the step time.
struct NcSetup {
    std::vector<double> workOffsets = {0, 0, 0, 10, 20, 30};
    std::vector<double> toolLengths = {7, 5};
    std::vector<double> cutterRadii = {2, 1, 0, -1};
    double step = 0.01;
    bool blockDelete = false;
};

struct Outcome {
    int code = kOk;
    std::vector<gcode::NcRecord> records;
    std::vector<int> mCodes;
    std::string console;
};

// The texts become the programs 1, 2 and so on.
inline void writePrograms(const TempFolder& folder, const std::vector<std::string>& texts,
                          const std::string& within = "") {
    // The fixed zeros give the four digits of a program's name for up to nine texts.
    for (size_t i = 0; i < texts.size(); ++i)
        folder.write(within + "000" + std::to_string(i + 1) + ".nc", texts[i]);
}

inline Outcome interpret(const std::vector<std::string>& texts, const NcSetup& setup = {}) {
    const TempFolder folder;
    writePrograms(folder, texts);
    const Console console;
    const auto program = std::make_unique<gcode::Program>();
    auto& [reader, compensation] = *program;

    Outcome outcome;
    outcome.code = gcode::startReading(reader, folder.path + "/", 1, setup.step);
    // A round without a record ends the reading. Records that came along with an error are still
    // collected.
    for (bool advanced = true; advanced && !isError(outcome.code);) {
        const gcode::Tables tables{setup.workOffsets, setup.toolLengths, setup.cutterRadii};
        if (const int code = gcode::prepareRecords(*program, tables, setup.blockDelete).code; code != kOk)
            outcome.code = code;
        // Noted before the queue is emptied below, or each round would look like the last.
        advanced = !compensation.compensatedFifo.empty();
        while (!compensation.compensatedFifo.empty())
            outcome.records.push_back(compensation.compensatedFifo.pop());
        while (!compensation.compensatedMCodeFifo.empty())
            outcome.mCodes.push_back(compensation.compensatedMCodeFifo.pop());
    }
    // M codes behind the last motion have no record to travel with and are still in the reader.
    while (!reader.mCodeFifo.empty())
        outcome.mCodes.push_back(reader.mCodeFifo.pop());
    outcome.console = console.text;
    return outcome;
}

inline std::string repeated(const std::string& text, int times) {
    std::string whole;
    for (; times > 0; --times)
        whole += text;
    return whole;
}

}  // namespace qor::test
