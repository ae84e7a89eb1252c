// Any text is a line of an external program's output. What the block writes of its values, it can read again.
#include <array>

#include "blocks/special/spawnio/vectorLine.hpp"
#include "fuzz/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    for (const LineFormat format : {LineFormat::Blanks, LineFormat::Commas, LineFormat::Semicolons}) {
        std::array<double, 4> values = {};
        parseVectorLine(fuzz::textOf(data, size), format, values);
        const std::string line = formatVectorLine(values, format);
        values = {};
        fuzz::require(parseVectorLine(line, format, values).empty() && formatVectorLine(values, format) == line);
    }
    return 0;
}
