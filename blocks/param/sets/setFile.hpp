// The text of a parameter-set file. Knows neither the host nor the disk.
// Each connection has a line of names and a line of values, with one field for each set:
//
//     "pid:K"     ,"pid:K"
//              1.5,           2
//
// Every reader takes the two lines of one connection off the front of the text that it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/param/sets/setCode.hpp"

namespace qor {

void skipConnection(std::string_view& file);

struct StoredValue {
    SetCode error = SetCode::Ok;
    SetCode warning = SetCode::Ok;  // NameDiffers: the value is there all the same
    double value = 0;
};

// The value of one set, for LOAD. `name` is the target that the field should belong to.
StoredValue takeStoredValue(std::string_view& file, int set, std::string_view name);

// One connection in one set.
struct SetField {
    std::string_view name;
    std::optional<double> value{};
};

struct CarriedOver {
    SetCode error = SetCode::Ok;
    SetCode warning = SetCode::Ok;  // NameDiffers or EndOfFile
};

// For SAVE: gives each field the value that the old file holds for its set under the same name.
CarriedOver takeOldValues(std::string_view& file, std::vector<SetField>& fields);

struct FieldLayout {
    int digits = 0;
    int width = 0;  // 0 for no filling
};

FieldLayout layoutOf(int digits, int width);

// No fields give the two empty lines of an absent connection. InvalidFormat for a name too long to be read back.
SetCode appendConnection(std::string& file, const std::vector<SetField>& fields, FieldLayout layout);

}  // namespace qor
