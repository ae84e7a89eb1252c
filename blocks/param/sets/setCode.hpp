// The results of the commands of parsets, as its output `code` shows them.
#pragma once

namespace qor {

enum class SetCode {
    NoEntry = -1,  // nothing is connected for this set; passed over, never shown
    Ok = 0,
    NoCurrentSystem = 1,
    CannotOpenFile = 2,
    CannotCreateFile = 3,
    InvalidFormat = 4,
    SetNotInFile = 5,
    NameDiffers = 6,
    EndOfFile = 7,
    CannotWriteFile = 8,
    EntryWithoutColon = 9,
    EmptyEntry = 10,
    CannotBackUp = 11,
    CannotReadTarget = 12,
    CannotWriteTarget = 13,
    InvalidSet = 16,
};

constexpr bool isFault(SetCode code) {
    return code > SetCode::Ok;
}

// Of several faults that do not end a command, the first is shown.
constexpr void keepFirst(SetCode& first, SetCode code) {
    if (!isFault(first) && isFault(code))
        first = code;
}

}  // namespace qor
