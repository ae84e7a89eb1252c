// Any bytes as a source, which is also every file that it includes. No command is run.
#include <cstdlib>

#include "blocks/special/qorlang/compiler/compiler.hpp"
#include "fuzz/boundedRun.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qor::script;
    const std::string source(reinterpret_cast<const char*>(data), size);
    const SourceSystem system = {[&](const std::string&) {
                                     return SourceText{qor::kOk, source};
                                 },
                                 [](const std::string&) { return true; }, [](std::span<const std::string>) {}};
    Program program;
    const int status = stl_compile("fuzz.qor", program, system);
    if (program.code.empty() != qor::isError(status))
        std::abort();
    if (status == qor::kOk)
        runBounded(program);
    return 0;
}
