// Naming, reading and safely replacing a parameter-set file.
#include "blocks/param/sets/setStore.hpp"

#include "os/file.hpp"
#include "os/path.hpp"
#include "simulink/h/message.hpp"

namespace qor {
namespace {

// Derives the paths of the set file and its backup, reads them, and replaces the file in steps
// that can be undone. A save writes a draft first, then renames the current file to the backup,
// and last puts the draft in its place. A reader that prepares a save falls back on the backup if
// the file itself is missing. A name that is too long is only flagged when the paths are made; the
// two readers refuse it.
constexpr std::size_t kLongestFileName = 255;
constexpr std::size_t kLongestPath = 279;
constexpr std::size_t kLargestSetFile = std::size_t{4} << 20;  // many times what 16 sets can fill

enum class Backup { Made, NothingToBackUp, Failed };

Backup failBackup(const char* reason) {
    blkPrintf("parsets:SaveParams(): %s\n", reason);
    return Backup::Failed;
}

Backup replaceStubbornBackup(const SetStore& store) {
    // Reached when the plain rename was refused, perhaps by an existing backup. The original is
    // still in place while the old backup goes.
    if (!os::removeFile(store.backupPath).done())
        return failBackup("Cannot remove backup file!");
    if (!os::renameFile(store.path, store.backupPath).done())
        return failBackup("Cannot rename the original file!");
    return Backup::Made;
}

Backup turnIntoBackup(const SetStore& store) {
    const os::Result renamed = os::renameFile(store.path, store.backupPath);
    if (renamed.done())
        return Backup::Made;
    switch (os::classify(renamed.error)) {
    case os::FileError::NotFound:
        blkPrintf("parsets:SaveParams(): Cannot find the original file!\n");
        // Normal for a first save, so the save goes on.
        return Backup::NothingToBackUp;
    case os::FileError::ExistsOrDenied: return replaceStubbornBackup(store);
    case os::FileError::InvalidName: return failBackup("Invalid character(s) inside new file name!");
    case os::FileError::Other: break;
    }
    blkPrintf("parsets:SaveParams(): Unexpected errno = %i\n", renamed.error);
    return Backup::Failed;
}

}  // namespace

SetStore storeOf(std::string_view modelFile, std::string_view fileName) {
    std::string name = os::withoutParentSteps(fileName);
    if (os::extensionStart(name) == name.size())
        name += ".qvs";

    SetStore store;
    store.path = os::isAbsolute(fileName) ? os::nativeName(name) : os::besideFile(modelFile, name);
    // Inserted behind the dot: sets.qvs gets the backup sets.~qvs. The extension ensured above
    // keeps the position inside the path.
    store.backupPath = std::string(store.path).insert(os::extensionStart(store.path) + 1, 1, '~');
    // The backup path is the longer of the two by one character, so checking it covers both.
    store.isNameTooLong = fileName.size() > kLongestFileName || store.backupPath.size() > kLongestPath;
    return store;
}

std::optional<std::string> readSets(const SetStore& store) {
    if (store.isNameTooLong)
        return std::nullopt;
    auto [read, text] = os::readFile(store.path, kLargestSetFile);
    return read.done() ? std::optional(std::move(text)) : std::nullopt;
}

std::optional<std::string> readOldSets(const SetStore& store) {
    if (store.isNameTooLong)
        return std::nullopt;
    auto [read, text] = os::readFile(store.path, kLargestSetFile);
    if (read.done())
        return std::move(text);
    // Only a missing file may lead to the backup. After any other error the save must stop, or
    // older values would replace those in the file.
    if (os::classify(read.error) != os::FileError::NotFound)
        return std::nullopt;
    return os::readFile(store.backupPath, kLargestSetFile).value;
}

SetCode writeSets(const SetStore& store, std::string_view text) {
    // The new text is written out before the current file is touched, so a failure here costs
    // nothing.
    os::Draft draft(store.path, text);
    if (!draft.written().done())
        return draft.exists() ? SetCode::CannotWriteFile : SetCode::CannotCreateFile;

    const Backup backup = turnIntoBackup(store);
    if (backup == Backup::Failed)
        return SetCode::CannotBackUp;
    if (draft.commit().done())
        return SetCode::Ok;
    // Brings the old file back. If this save made no backup, one found there is from earlier and
    // must not become the current file.
    if (backup == Backup::Made)
        os::renameFile(store.backupPath, store.path);
    return SetCode::CannotWriteFile;
}

}  // namespace qor
