// The reader: from the lines of an NC program and its subprograms to records and M codes. It knows no host.
#pragma once

#include <string>

#include "blocks/MC_COORD/gcode/programFile.hpp"
#include "blocks/MC_COORD/gcode/record.hpp"
#include "blocks/MC_COORD/gcode/words.hpp"

namespace qor::gcode {

// The reader stays this many records ahead, which is also how far the compensation can look.
constexpr std::size_t kRecordsAhead = 9;

struct ReturnPoint {
    int program = 0;
    std::int64_t position = 0;
};

struct Reader {
    std::string folder;  // empty, or ending in a separator
    double step = 1;     // seconds; dwells are counted in steps

    ProgramFile file;
    int program = 0;
    std::array<ReturnPoint, 182> callStack{};
    std::size_t callDepth = 0;
    int callsWithoutRecord = 0;
    NcBlock block;

    NcRecord modal;  // what a line inherits from those before it; its type is the motion mode, never Dwell
    bool inches = false;
    bool incremental = false;

    RecordQueue programFifo;  // its oldest record has been passed on, and only tells where the next one starts
    MCodeQueue mCodeFifo;
};

// Both return 0, or an error code after printing its message. After an error the reader must be started again.

// Forgets the last run and opens the main program.
int startReading(Reader& reader, std::string folder, int program, double step);

// Reads until programFifo holds kRecordsAhead records or the program has ended.
int readAhead(Reader& reader, bool blockDelete);

// The end of any file ends the program; only M99 returns from a subprogram.
inline bool hasEnded(const Reader& reader) {
    return !reader.file.handle.isOpen();
}

int pushMCode(MCodeQueue& queue, int code);

}  // namespace qor::gcode
