// Any bytes as an image file: reading it, its listing, its fusion and its runs.
#include "fuzz/boundedRun.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qor::script;
    Program program;
    if (decodeImage({reinterpret_cast<const char*>(data), size}, program) == ImageFault::None) {
        listingOf(program.code, "\n");
        runBounded(program);
    }
    return 0;
}
