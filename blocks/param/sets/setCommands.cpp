// SETS, GETS, LOAD and SAVE.
#include "blocks/param/sets/setCommands.hpp"

#include <span>

#include "blocks/param/hostParam.hpp"
#include "blocks/param/matrix.hpp"
#include "simulink/h/numberText.hpp"

namespace qor {
namespace {

// Moves the values of one set between the block, the live targets and the file text. SETS and GETS
// serve all 16 connections and keep the first fault. LOAD and SAVE go through the connections in
// file order and take two lines for each off the front of the text, so both must consume lines
// even for connections that they have nothing to do for. LOAD writes targets as it goes, whereas
// SAVE gathers a new text and stores it only after every connection has succeeded.
SetResult resultOf(SetCode code) {
    return {isFault(code), code};
}

SetCode failure(Outcome outcome, SetCode code) {
    if (outcome != Outcome::Refused)
        reportHostError(kSetsReporter);
    return code;
}

SetCode parsetsWriteValue(const SetsSetup& setup, const Entry& entry, double value, double& shown) {
    // NoEntry is returned as well, but it is no fault, so callers pass over it.
    if (entry.code != SetCode::Ok)
        return entry.code;
    const Outcome outcome = writeValue(targetOf(entry, setup.scope), paramNumberToText(value, setup.layout.digits));
    if (outcome != Outcome::Done)
        return failure(outcome, SetCode::CannotWriteTarget);
    // The value itself is shown, not the text written with the dialog's number of digits.
    shown = value;
    return SetCode::Ok;
}

SetCode parsetsReadValue(const SetsSetup& setup, const Entry& entry, double& value) {
    if (entry.code != SetCode::Ok)
        return entry.code;
    const ParamText read = readValue(targetOf(entry, setup.scope));
    const std::optional<double> number = parseReal(read.text);
    if (!number)
        return failure(read.outcome, SetCode::CannotReadTarget);
    // Assigned only on success, so a failed GETS leaves the value shown before.
    value = *number;
    return SetCode::Ok;
}

// The file has two lines for each connection up to the last present one, and for the first in any case.
std::size_t connectionsInFile(const SetsSetup& setup) {
    std::size_t count = kConnections;
    // With connections 0 and 2 present the count is 3, and the absent connection 1 has lines too.
    // With none present it is 1.
    while (count > 1 && !isPresent(setup.connections[count - 1]))
        --count;
    return count;
}

// One field for each set, or for as many as a short list names.
SetCode nameFields(const Connection& connection, int sets, std::vector<SetField>& fields) {
    for (int set = 0; set < sets; ++set) {
        const Entry entry = entryOf(connection, set);
        // An absent connection stops here at set 0 and leaves no fields; a list of three with four
        // sets leaves three. Both return NoEntry, with which saving goes on.
        if (entry.code != SetCode::Ok)
            return entry.code;
        fields.push_back({entry.name});
    }
    return SetCode::Ok;
}

// A list has a live target for every set. A single target holds only the saved set; the others keep their old values.
SetCode readFields(const SetsSetup& setup, const Connection& connection, int savedSet, std::span<SetField> fields,
                   double& shown) {
    for (int set = 0; set < static_cast<int>(fields.size()); ++set) {
        if (!connection.isList && set != savedSet)
            continue;
        // Replaces the value carried over from the old file, first by 0. If the read fails, the
        // whole save ends, so that 0 never reaches the file.
        double& value = fields[static_cast<std::size_t>(set)].value.emplace();
        if (const SetCode code = parsetsReadValue(setup, entryOf(connection, set), value); isFault(code))
            return code;
        if (set == savedSet)
            shown = value;
    }
    return SetCode::Ok;
}

struct Saving {
    std::string_view oldText;  // what is left of it
    std::string newText{};
    SetCode warning = SetCode::Ok;
};

SetCode saveConnection(const SetsSetup& setup, const Connection& connection, int set, Saving& saving, double& shown) {
    std::vector<SetField> fields;
    if (const SetCode code = nameFields(connection, setup.sets, fields); isFault(code))
        return code;
    // Comes after the names, which the old values are matched by, and before the live values,
    // which must win over the old ones. Without fields it still takes the two lines, so the next
    // connection finds its own.
    const CarriedOver carried = takeOldValues(saving.oldText, fields);
    if (isFault(carried.error))
        return carried.error;
    keepFirst(saving.warning, carried.warning);
    if (const SetCode code = readFields(setup, connection, set, fields, shown); isFault(code))
        return code;
    return appendConnection(saving.newText, fields, setup.layout);
}

}  // namespace

SetResult parsetsSets(const SetsSetup& setup, int set, const SetValues& values, SetValues& shown) {
    SetCode code = SetCode::Ok;
    for (std::size_t at = 0; at < kConnections; ++at)
        keepFirst(code, parsetsWriteValue(setup, entryOf(setup.connections[at], set), values[at], shown[at]));
    return resultOf(code);
}

SetResult parsetsGets(const SetsSetup& setup, int set, SetValues& shown) {
    SetCode code = SetCode::Ok;
    for (std::size_t at = 0; at < kConnections; ++at)
        keepFirst(code, parsetsReadValue(setup, entryOf(setup.connections[at], set), shown[at]));
    return resultOf(code);
}

SetResult LoadParams(const SetsSetup& setup, int set, SetValues& shown) {
    const std::optional<std::string> text = readSets(setup.store);
    if (!text)
        return resultOf(SetCode::CannotOpenFile);

    std::string_view file = *text;
    SetCode warning = SetCode::Ok;
    for (std::size_t at = 0; at < connectionsInFile(setup); ++at) {
        const Entry entry = entryOf(setup.connections[at], set);
        // The file has lines for this connection all the same. Skipping them keeps the following
        // connections aligned with theirs.
        if (entry.code != SetCode::Ok) {
            keepFirst(warning, entry.code);
            skipConnection(file);
            continue;
        }
        const StoredValue stored = takeStoredValue(file, set, entry.name);
        if (isFault(stored.error))
            return resultOf(stored.error);
        keepFirst(warning, stored.warning);
        // Targets are written one by one: an error at the third connection leaves the first two
        // with their loaded values.
        if (const SetCode code = parsetsWriteValue(setup, entry, stored.value, shown[at]); isFault(code))
            return resultOf(code);
    }
    return resultOf(warning);
}

SetResult SaveParams(const SetsSetup& setup, int set, SetValues& shown) {
    const std::optional<std::string> oldText = readOldSets(setup.store);
    if (!oldText)
        return resultOf(SetCode::CannotCreateFile);

    // Holds a view into oldText, which therefore has to live until the loop is done.
    Saving saving{*oldText};
    for (std::size_t at = 0; at < connectionsInFile(setup); ++at) {
        if (const SetCode code = saveConnection(setup, setup.connections[at], set, saving, shown[at]); isFault(code))
            return resultOf(code);
    }
    if (const SetCode code = writeSets(setup.store, saving.newText); isFault(code))
        return resultOf(code);
    // Not resultOf, which would mark a warning as a failure, as it does for LOAD.
    return {false, saving.warning};
}

}  // namespace qor
