// The G-code reader and compensation, with their messages, on a contour that has a corner in every line.
#include <memory>
#include <stdexcept>

#include "bench/figure.hpp"
#include "blocks/MC_COORD/gcode/compensation.hpp"
#include "tests/support/console.hpp"
#include "tests/support/files.hpp"

namespace qor::bench {
namespace {

// Writes a program of 5,000 equal teeth to a temporary folder and times how long it takes to read
// and compensate it to the end. The moves are relative, and each tooth advances 36.25 in X and
// comes back to its Y, so the contour never crosses itself.
const Figure lines("G-code: one line through reader and cutter compensation", 1000, "ns", [] {
    constexpr int kTeeth = 5000;
    constexpr int kLinesOfATooth = 4;
    std::string text = "G91 G41 D1 G1 X10 F600\n";
    for (int tooth = 0; tooth < kTeeth; ++tooth)
        text += "N10 G1 X12.125 Y3.25\nN20 X8.5 Y-3.25 (flank)\nN30 G3 X10.25 Y0 I5.125 J7.5\nN40 G1 X5.375 F450\n";
    const test::TempFolder folder;
    folder.write("0001.nc", text);

    test::Console console;
    const double table[] = {1.5, 0, 0};
    const auto program = std::make_unique<gcode::Program>();
    gcode::Compensation& compensation = program->compensation;
    const auto run = [&] {
        gcode::startReading(program->reader, folder.path + "/", 1, test::kStep);
        while (!gcode::hasEnded(program->reader)) {
            if (gcode::prepareRecords(*program, {table, table, table}, false).code != kOk)
                throw std::runtime_error(console.text);
            // Nothing takes the records here, so both queues are emptied in every round.
            compensation.compensatedFifo = {};
            compensation.compensatedMCodeFifo = {};
            console.text.clear();
        }
    };
    // Divides by 20,000 lines; the opening line is not counted.
    return nanosecondsOf(run) / (kTeeth * kLinesOfATooth);
});

}  // namespace
}  // namespace qor::bench
