// Opening, reading and closing program files.
#include "blocks/MC_COORD/gcode/programFile.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

#include "blocks/MC_COORD/gcode/record.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"

namespace qor::gcode {
namespace {

// Walks one NC program file line by line through a buffer of fixed size and keeps the file offset
// of the next line, so that a caller can leave a file and reopen it later at the same place.
// Opening closes the previous file first. Reading hands out views into the buffer, refills it when
// no line end is left there, and closes the file once nothing remains.
constexpr std::size_t kLongestLine = 253;

std::string_view unread(const ProgramFile& file) {
    return {file.buffer.data() + file.next, file.filled - file.next};
}

// Moves what is unread to the front of the buffer and fills the rest.
bool refill(ProgramFile& file) {
    const std::size_t kept = file.filled - file.next;
    // With next at 0 the kept bytes already stand in front, so the count becomes 0 and nothing is
    // copied onto itself.
    std::copy_n(file.buffer.begin() + file.next, file.next > 0 ? kept : 0, file.buffer.begin());
    const auto [result, count] = os::read(file.handle, std::span(file.buffer).subspan(kept));
    file.next = 0;
    file.filled = kept + count;
    return result.done();
}

}  // namespace

int gcodeOpenProgram(ProgramFile& file, std::string_view folder, int program, std::int64_t position) {
    if (const int code = closeProgram(file); isError(code))
        return code;
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%04i.nc", program);
    file.name.assign(folder).append(name.data());

    auto [opened, handle] = os::openFile(file.name, os::Access::Read);
    if (!opened.done() || !os::seek(handle, position, os::Origin::Start).result.done()) {
        blkPrintf("G-CODE: source file '%s' not found\n", file.name.c_str());
        return kErrFileNotFound;
    }
    file.handle = std::move(handle);
    // Belongs to the next line to hand out; the handle itself runs ahead by what the buffer holds.
    file.position = position;
    file.next = file.filled = 0;
    return kOk;
}

int closeProgram(ProgramFile& file) {
    if (!file.handle.isOpen() || os::close(file.handle).done())
        return kOk;
    blkPrintf("G-CODE: Cannot close file.\n");
    return kErrCannotClose;
}

int readLine(ProgramFile& file, std::string_view& line) {
    std::size_t end = unread(file).find('\n');
    if (end == std::string_view::npos) {
        if (!refill(file)) {
            blkPrintf("G-CODE: Cannot read file '%s'.\n", file.name.c_str());
            return kErrFileNotFound;
        }
        end = unread(file).find('\n');
    }
    const std::string_view rest = unread(file);
    line = rest.substr(0, end);
    // The closed handle is how the reader learns of the end, through hasEnded.
    if (rest.empty())
        return closeProgram(file);

    // A last line may lack its line end, hence the minimum. For "G1 X5\r\n" the line has 6
    // characters, 7 are taken, and 5 remain without the '\r'.
    const std::size_t taken = std::min(line.size() + 1, rest.size());
    file.next += taken;
    file.position += static_cast<std::int64_t>(taken);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line.size() <= kLongestLine)
        return kOk;
    blkPrintf("G-CODE: A line of '%s' is longer than %i characters.\n", file.name.c_str(),
              static_cast<int>(kLongestLine));
    return kErrInvalidValue;
}

}  // namespace qor::gcode
