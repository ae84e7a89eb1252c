// Reading and writing the lines of a parameter-set file.
#include "blocks/param/sets/setFile.hpp"

#include <algorithm>

#include "blocks/param/matrix.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/text.hpp"

namespace qor {
namespace {

// Reads and writes the two lines of a connection as plain text. Lines are cut into fields and then
// judged by one of two checks: LOAD demands that every field up to its set is sound, while SAVE
// keeps what it can of a short old file and gives up only on a bad format. Readers advance the
// caller's view as they go. The writer keeps to the same limits, so that its output can be read
// back.
constexpr std::size_t kLongestField = 255;
constexpr int kWidestColumn = 23;

struct Line {
    std::vector<std::string_view> fields;
    bool isCutOff = false;  // the file ends in it, so its last field may be a fragment

    // An absent connection is written as an empty line, which splits into one empty field.
    bool isEmpty() const { return !isCutOff && fields.size() == 1 && fields.front().empty(); }
};

Line takeLine(std::string_view& file) {
    std::string_view text = textBefore(file, "\n");
    // Equal sizes mean that no line break was found. This must be compared before the '\r' is
    // removed, or a last line that ends in '\r' alone would pass as complete. At the end of the
    // text the line is empty and cut off.
    const bool isCutOff = text.size() == file.size();
    file = textBehind(file, "\n");
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    return {splitText(text, ","), isCutOff};
}

SetCode checkField(const Line& line, std::size_t set) {
    if (line.fields[set].size() > kLongestField)
        return SetCode::InvalidFormat;
    // In a last line "1.5,2" without a line break, 1.5 is sound, but 2 could be the start of 25
    // and gives EndOfFile.
    return line.isCutOff && set + 1 == line.fields.size() ? SetCode::EndOfFile : SetCode::Ok;
}

bool isBlankField(std::string_view field) {
    return withoutLeadingSpace(field).empty();
}

bool isOneWord(std::string_view field) {
    // Blanks on both sides are allowed, because columns are filled with them; a second word is
    // not.
    return !isBlankField(field) && isBlankField(textBehind(withoutLeadingSpace(field), kWhiteSpace));
}

bool isNumberOrBlank(std::string_view field) {
    // Blank stands for a set that has no saved value yet.
    return isBlankField(field) || parseReal(field);
}

// Empty for a closing quote without an opening one.
std::string_view nameIn(std::string_view field) {
    const std::string_view word = firstWord(field);
    if (!word.ends_with('"'))
        return word;
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    return word.size() >= 2 && word.starts_with('"') ? word.substr(1, word.size() - 2) : std::string_view();
}

// What the fields of a line must look like, and how the message on a bad one starts.
struct FieldRule {
    bool (*accepts)(std::string_view field);
    const char* complaint;
};

constexpr FieldRule kLoadedName{isOneWord, "parsets:LoadParams(): Invalid file format in"};
constexpr FieldRule kLoadedValue{isNumberOrBlank, "parsets:LoadParams(): Invalid file format in double val"};
constexpr FieldRule kOldName{isOneWord, "parsets:SaveParams(): Invalid read file format in"};
constexpr FieldRule kOldValue{isNumberOrBlank, "parsets:SaveParams(): Invalid file format in double val"};

SetCode refuse(std::string_view field, const FieldRule& rule) {
    blkPrintf("%s '%s'!\n", rule.complaint, std::string(field).c_str());
    return SetCode::InvalidFormat;
}

// Ok when the line has a field for the set and every field up to it is sound.
SetCode checkUpToSet(const Line& line, std::size_t set, const FieldRule& rule) {
    for (std::size_t at = 0; at <= set; ++at) {
        if (const SetCode code = checkField(line, at); isFault(code))
            return code;
        // For set 3 in a line of two fields the loop stops at field 1. This also keeps the index
        // inside the line.
        if (at < set && at + 1 == line.fields.size()) {
            blkPrintf("parsets:LoadParams(): ips=%i not found in the file!\n", static_cast<int>(set));
            return SetCode::SetNotInFile;
        }
        if (!rule.accepts(line.fields[at]))
            return refuse(line.fields[at], rule);
    }
    return SetCode::Ok;
}

// An old file may be short, in its lines and as a whole. Leaves the sound fields, at most one for each set.
SetCode keepSoundFields(Line& line, std::size_t sets, const FieldRule& rule) {
    // The line of an absent connection counts as no fields, since its empty name would otherwise
    // be refused. Fields beyond the current number of sets are dropped.
    const std::size_t count = line.isEmpty() ? 0 : std::min(sets, line.fields.size());
    for (std::size_t at = 0; at < count; ++at) {
        SetCode code = checkField(line, at);
        if (!isFault(code) && !rule.accepts(line.fields[at]))
            code = refuse(line.fields[at], rule);
        if (isFault(code)) {
            // Only the fields in front of the bad one remain; after EndOfFile the caller still
            // uses them.
            line.fields.resize(at);
            return code;
        }
    }
    line.fields.resize(count);
    return SetCode::Ok;
}

std::string fillingFor(const std::string& text, FieldLayout layout) {
    // Taking the maximum first keeps the unsigned difference from wrapping: width 12 and 7
    // characters give 5 blanks, 15 characters give none.
    return std::string(std::max(static_cast<std::size_t>(layout.width), text.size()) - text.size(), ' ');
}

}  // namespace

void skipConnection(std::string_view& file) {
    file = textBehind(textBehind(file, "\n"), "\n");
}

StoredValue takeStoredValue(std::string_view& file, int set, std::string_view name) {
    const auto at = static_cast<std::size_t>(set);
    const Line names = takeLine(file);
    // After an error the view may stand between the two lines of the connection, so the caller
    // must not read on.
    if (const SetCode code = checkUpToSet(names, at, kLoadedName); isFault(code))
        return {code};
    const std::string_view storedName = nameIn(names.fields[at]);
    if (storedName.empty())
        return {SetCode::InvalidFormat};

    const Line values = takeLine(file);
    if (const SetCode code = checkUpToSet(values, at, kLoadedValue); isFault(code))
        return {code};
    const std::optional<double> value = parseReal(values.fields[at]);
    // Blanks pass the check above, but the wanted set needs a number: a blank in set 0 does not
    // hinder loading set 1.
    if (!value)
        return {refuse(values.fields[at], kLoadedValue)};
    return {SetCode::Ok, storedName == name ? SetCode::Ok : SetCode::NameDiffers, *value};
}

CarriedOver takeOldValues(std::string_view& file, std::vector<SetField>& fields) {
    Line names = takeLine(file);
    const SetCode namesCode = keepSoundFields(names, fields.size(), kOldName);
    // EndOfFile is no reason to stop here. An empty old text thus lets a first save succeed, with
    // EndOfFile as its warning.
    if (namesCode == SetCode::InvalidFormat)
        return {namesCode};
    Line values = takeLine(file);
    const SetCode valuesCode = keepSoundFields(values, fields.size(), kOldValue);
    if (valuesCode == SetCode::InvalidFormat)
        return {valuesCode};

    CarriedOver result;
    for (std::size_t set = 0; set < names.fields.size(); ++set) {
        // The old value belongs to another target, so the field stays without a value and is
        // written blank unless a live one is read for it.
        if (nameIn(names.fields[set]) != fields[set].name)
            result.warning = SetCode::NameDiffers;
        else if (set < values.fields.size())
            fields[set].value = parseReal(values.fields[set]);
    }
    // Added after the loop, so NameDiffers takes precedence over EndOfFile.
    keepFirst(result.warning, namesCode);
    keepFirst(result.warning, valuesCode);
    return result;
}

FieldLayout layoutOf(int digits, int width) {
    digits = std::clamp(digits, kFewestDigits, kAllDigits);
    // A width smaller than the digits turns filling off instead of being raised; one above 23 is
    // cut to 23.
    return {digits, width < digits ? 0 : std::min(width, kWidestColumn)};
}

SetCode appendConnection(std::string& file, const std::vector<SetField>& fields, FieldLayout layout) {
    std::string names;
    std::string values;
    const char* separator = "";
    for (const SetField& field : fields) {
        const std::string name = '"' + std::string(field.name) + '"';
        // The quotes count, because checkField measures the field before they are removed. That
        // leaves 253 characters for the name.
        if (name.size() > kLongestField)
            return SetCode::InvalidFormat;
        const std::string value = field.value ? paramNumberToText(*field.value, layout.digits) : "";
        // Names are filled behind and values in front, which puts numbers flush right under their
        // names.
        names.append(separator).append(name).append(fillingFor(name, layout));
        values.append(separator).append(fillingFor(value, layout)).append(value);
        separator = ",";
    }
    // The text grows only once all fields are accepted, so a refused name adds no half connection.
    file.append(names).append("\n").append(values).append("\n");
    return SetCode::Ok;
}

}  // namespace qor
