// One program file, read line by line through a buffer of fixed size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/file.hpp"

namespace qor::gcode {

struct ProgramFile {
    os::File handle;
    std::string name;
    std::int64_t position = 0;  // in the file, of the next line
    std::array<char, 4096> buffer{};
    std::size_t next = 0;  // buffer[next, filled) is read and not yet handed out
    std::size_t filled = 0;
};

// All three return 0, or an error code after printing its message.

// Closes the file that was open. The folder is empty or ends in a separator.
int gcodeOpenProgram(ProgramFile& file, std::string_view folder, int program, std::int64_t position);

int closeProgram(ProgramFile& file);

// The line, without its end, stays valid until the next call. When there is none, the file is closed.
int readLine(ProgramFile& file, std::string_view& line);

}  // namespace qor::gcode
