// Building the frames that wsdata sends, and reading the messages that it gets.
#include "blocks/special/wsdata/frames.hpp"

#include <cmath>
#include <optional>

#include "blocks/special/wsdata/utf8.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/text.hpp"

namespace qor::wsdata {
namespace {

// Turns a block's path and inputs into JSON text for the clients, and reads the text that they
// send back. frameNameOf prepares the name, which buildFrame inserts as it stands. parseMessage is
// no full JSON parser: it checks the id at the start, searches for the key of the values and reads
// on from there.
constexpr std::size_t kLongestName = 79;
constexpr int kDecimals = 6;

// The bytes of the UTF-8 character that the text starts with, or 0 when it starts with none.
std::size_t characterLength(std::string_view text) {
    Utf8Reader reader;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const Utf8Step step = readUtf8(reader, static_cast<unsigned char>(text[at]));
        if (step != Utf8Step::Continues)
            return step == Utf8Step::Ends ? at + 1 : 0;
    }
    // Reached for an empty text, and for a character that the end of the text cuts off.
    return 0;
}

std::string_view cutBetweenCharacters(std::string_view text, std::size_t mostBytes) {
    std::size_t kept = 0;
    while (kept < text.size()) {
        // A malformed byte counts as one character, so the loop moves on. With mostBytes 79, a
        // two-byte character at offset 78 would end at 80 and is left out whole.
        const std::size_t next = kept + std::max<std::size_t>(characterLength(text.substr(kept)), 1);
        if (next > mostBytes)
            break;
        kept = next;
    }
    return text.substr(0, kept);
}

// A byte that is no UTF-8 would make a client drop the connection, so it is escaped like a control character.
std::string escapedForJson(std::string_view text) {
    constexpr std::string_view kHexDigits = "0123456789abcdef";
    std::string escaped;
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const std::size_t length = characterLength(text);
        if (first == '"' || first == '\\')
            escaped += '\\';
        if (length == 0 || first < ' ')
            escaped.append("\\u00").append({kHexDigits[first / 16], kHexDigits[first % 16]});
        else
            escaped += text.substr(0, length);
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return escaped;
}

std::optional<std::int64_t> blockIdOf(std::string_view text) {
    constexpr std::string_view kKey = "\"block_id\":";
    if (!text.starts_with('{'))
        return std::nullopt;
    text = withoutLeadingSpace(text.substr(1));
    if (!text.starts_with(kKey))
        return std::nullopt;
    text.remove_prefix(kKey.size());
    return scanInteger(text, Radix::ByPrefix);
}

// Raises count with each value stored, so after a failure the first count values are those read.
// "[1, 2.5]" gives EndsEarly with count 2, as no second comma follows. Text behind the sixteenth
// value is not checked.
MessageForm readValues(std::string_view text, Message& message) {
    for (double& value : message.values) {
        const std::size_t opener = text.find(message.count == 0 ? '[' : ',');
        if (opener == std::string_view::npos)
            return MessageForm::EndsEarly;
        text.remove_prefix(opener + 1);
        const std::optional<double> scanned = scanReal(text);
        if (!scanned)
            return MessageForm::Unreadable;
        value = *scanned;
        ++message.count;
    }
    return MessageForm::Complete;
}

}  // namespace

std::string frameNameOf(std::string_view path) {
    // Cutting first means that a dot beyond byte 79 does not count, and that no escape is split;
    // escaping may make the name longer than 79 bytes again.
    const std::string_view name = cutBetweenCharacters(path, kLongestName);
    return escapedForJson(name.substr(0, name.rfind('.')));
}

std::string buildFrame(int blockId, std::string_view frameName, const Values& inputs) {
    std::string frame = R"({"block_id":)";
    frame.append(std::to_string(blockId)).append(R"(,"block_name":")").append(frameName).append(R"(","values_u":[)");
    const char* separator = "";
    for (const double input : inputs) {
        frame += separator;
        // JSON has no number for infinity or NaN.
        if (std::isfinite(input))
            appendReal(frame, input, std::chars_format::fixed, kDecimals);
        else
            frame += "null";
        separator = ", ";
    }
    return frame += "]}";
}

Message parseMessage(std::string_view text) {
    Message message;
    const std::optional<std::int64_t> blockId = blockIdOf(text);
    const std::size_t valuesKey = text.find("values_y");
    if (blockId && valuesKey != std::string_view::npos) {
        message.blockId = *blockId;
        message.form = readValues(text.substr(valuesKey), message);
    }
    return message;
}

}  // namespace qor::wsdata
