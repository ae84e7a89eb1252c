// Any text is an NC program: the reader and the compensation refuse it, or turn all of it into records that a group
// can be given. Each '|' starts the next program file, so that subprogram calls find something.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "blocks/MC_COORD/gcode/compensation.hpp"
#include "simulink/h/numeric.hpp"
#include "tests/support/files.hpp"

namespace {

using namespace qor;

constexpr int kPrograms = 3;
constexpr int kEnoughRecords = 500;  // three short files can call each other for very long

void require(bool condition) {
    if (!condition)
        std::abort();
}

void check(const gcode::NcRecord& record) {
    for (const Vector3& point : {record.end, record.rotary, record.centre})
        require(allFinite(point.x, point.y, point.z));
    require(record.feed >= 0);
    require(record.type == gcode::RecordType::Dwell ? record.dwellSteps >= 3 : record.dwellSteps == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const test::TempFolder folder;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int number = 1; number <= kPrograms; ++number) {
        const std::string_view text = rest.substr(0, rest.find('|'));
        folder.write("000" + std::to_string(number) + ".nc", std::string(text));
        rest.remove_prefix(std::min(text.size() + 1, rest.size()));
    }

    constexpr double kValues[] = {2, 0, 0.5, 10, -20, 1e300};
    const auto program = std::make_unique<gcode::Program>();
    auto& [reader, compensation] = *program;
    require(gcode::startReading(reader, folder.path + "/", 1, 0.004) == kOk);
    for (int count = 0; count < kEnoughRecords; ++count) {
        if (isError(gcode::prepareRecords(*program, {kValues, kValues, kValues}, size % 2 == 0).code))
            return 0;
        // The feed takes an empty queue for the end of the program.
        const bool isAllPassedOn = gcode::hasEnded(reader) && reader.programFifo.size() == 1;
        require(isAllPassedOn || compensation.compensatedFifo.size() > 3);
        if (compensation.compensatedFifo.empty())
            return 0;
        check(compensation.compensatedFifo.pop());
        while (compensation.compensatedMCodeFifo.pop() != gcode::kEndOfCodes)
            require(!compensation.compensatedMCodeFifo.empty());
    }
    return 0;
}
