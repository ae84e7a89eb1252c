// The four commands of parsets. They move values between the block, its targets and its file.
#pragma once

#include <array>
#include <cstddef>

#include "blocks/param/sets/connection.hpp"
#include "blocks/param/sets/setFile.hpp"
#include "blocks/param/sets/setStore.hpp"

namespace qor {

constexpr const char* kSetsReporter = "PARSETS";
constexpr std::size_t kConnections = 16;
constexpr int kMostSets = 16;

using SetValues = std::array<double, kConnections>;

// What the dialog says in this step.
struct SetsSetup {
    int sets = 0;
    FieldLayout layout;
    SetStore store;
    BlockScope scope;
    std::array<Connection, kConnections> connections;
};

struct SetResult {
    bool failed = false;  // a SAVE that only warns has a code all the same
    SetCode code = SetCode::Ok;
};

// `set` is one of the setup's sets. Each value that is written, read or loaded also goes into `shown`.

// A connection that fails does not keep the others from being served.
SetResult parsetsSets(const SetsSetup& setup, int set, const SetValues& values, SetValues& shown);
SetResult parsetsGets(const SetsSetup& setup, int set, SetValues& shown);

// The first error ends these. A failed save leaves the file and its backup as they were.
SetResult LoadParams(const SetsSetup& setup, int set, SetValues& shown);
SetResult SaveParams(const SetsSetup& setup, int set, SetValues& shown);

}  // namespace qor
