// Any text names a target, a list of targets, a file or a command. Its first line is the current system.
#include "blocks/param/sets/connection.hpp"
#include "blocks/param/sets/setStore.hpp"
#include "fuzz/input.hpp"
#include "os/process.hpp"
#include "simulink/h/text.hpp"

// Splits the input at its first newline into a current system and a text, then gives that text to
// each reader in turn: as a target, as a connection with entries for three sets, as a store's name
// and as a command line. Three results are checked by rule; the other calls need only return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    const std::string_view system = textBefore(fuzz::textOf(data, size), "\n");
    const std::string_view text = textBehind(fuzz::textOf(data, size), "\n");

    if (isTargetText(text)) {
        const Target target = paramTargetSplit(text, system);
        fuzz::require(target.path.find('.') == std::string::npos);
        elementOf(target.parameter);
    }

    const Connection connection = parseConnection(text);
    for (int set = 0; set < 3; ++set) {
        // Just the entries with code Ok have a target to split further.
        if (const Entry entry = entryOf(connection, set); entry.code == SetCode::Ok)
            elementOf(targetOf(entry, scopeOf(system, system)).parameter);
    }

    const SetStore store = storeOf("/folder/model.toml", text);
    fuzz::require(store.backupPath.size() == store.path.size() + 1);
    os::joinCommandLine(os::splitCommandLine(text));
    return 0;
}
