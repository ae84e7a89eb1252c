// In place of libFuzzer: feeds every file of a corpus to the target once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs a fuzz target without the fuzzing engine: main calls the initializer first, then hands over
// the content of each entry in a folder, named by the first argument or else the current one. Both
// functions come from the target linked with it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argc > 1 ? argv[1] : ".")) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
        std::printf("%s\n", entry.path().filename().string().c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++inputs;
    }
    // An empty folder gives exit status 1, so a wrong path does not look like a passed run.
    return inputs > 0 ? 0 : 1;
}
