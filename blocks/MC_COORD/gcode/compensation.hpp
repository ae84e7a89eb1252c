// The compensation: from programmed records to those that the machine runs, with cutter radius, work offset and tool
// length applied. It knows no host.
#pragma once

#include <span>

#include "blocks/MC_COORD/gcode/reader.hpp"

namespace qor::gcode {

struct Tables {
    std::span<const double> workOffsets;  // x, y, z for each of G54 to G59
    std::span<const double> toolLengths;  // H1 first
    std::span<const double> cutterRadii;  // D1 first
};

struct Compensation {
    Vector3 cutter;          // where the last record left the cutter's centre, in the program's XY plane
    bool isEngaged = false;  // the lead-in lies behind
    double entryPlace = 0;   // while engaged: of the cutter, along the path of the next record with XY motion

    RecordQueue compensatedFifo;
    MCodeQueue compensatedMCodeFifo;
};

struct Program {
    Reader reader;
    Compensation compensation;
};

// Passes on records while there is room, and as far as the lines read allow. Returns 0, kWarnShortLeadIn, or an error
// code after printing its message; the record that failed is not passed on.
int gcodeCompensate(Reader& reader, Compensation& compensation, const Tables& tables);

struct Progress {
    int code = kOk;
    bool readerFailed = false;
};

// Reads and compensates in turn until neither advances.
Progress prepareRecords(Program& program, const Tables& tables, bool blockDelete);

}  // namespace qor::gcode
