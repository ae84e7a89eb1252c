// The parameter-set file and its backup on the disk. Knows no host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "blocks/param/sets/setCode.hpp"

namespace qor {

struct SetStore {
    std::string path;
    std::string backupPath;
    bool isNameTooLong = false;  // then neither is touched
};

// "sets" gives sets.qvs and sets.~qvs beside the model, "sets.txt" gives sets.txt and sets.~txt.
SetStore storeOf(std::string_view modelFile, std::string_view fileName);

std::optional<std::string> readSets(const SetStore& store);

// What a save builds on: the file, else the backup, else an empty text. None for a file that is there but cannot be
// read, since saving over it would drop its other sets.
std::optional<std::string> readOldSets(const SetStore& store);

// The old file becomes the backup only once the new one is on the disk in full.
SetCode writeSets(const SetStore& store, std::string_view text);

}  // namespace qor
