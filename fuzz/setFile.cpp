// Any text is a parameter-set file. A save that accepts it writes a file from which the saved set loads.
#include "blocks/param/sets/setFile.hpp"

#include "fuzz/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    constexpr int kSets = 3;
    constexpr std::string_view kName = "pid:K";
    for (int set = 0; set < kSets; ++set) {
        std::string_view file = fuzz::textOf(data, size);
        takeStoredValue(file, set, kName);
        skipConnection(file);
        takeStoredValue(file, set, kName);

        file = fuzz::textOf(data, size);
        std::vector<SetField> fields(kSets, {kName});
        if (isFault(takeOldValues(file, fields).error))
            continue;
        fields[set].value = 2.5;
        std::string saved;
        appendConnection(saved, fields, layoutOf(set * 7, 12));
        file = saved;
        fuzz::require(takeStoredValue(file, set, kName).value == 2.5);
    }
    return 0;
}
