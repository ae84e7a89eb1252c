// The image file is big-endian: 48 type codes of 16 bits; the numbers of code words, stack cells and data cells, of
// 32 bits each; the code words.
#include "blocks/special/qorlang/ill/image.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace qor::script {
namespace {

// Three tables of 16 two-byte codes and three four-byte numbers: 3 * (32 + 4) = 108 bytes.
constexpr std::size_t kHeaderSize = 3 * (kPortCount * sizeof(std::uint16_t) + sizeof(std::int32_t));

template <class Number>
void put(std::string& bytes, Number number) {
    for (int shift = 8 * static_cast<int>(sizeof(Number) - 1); shift >= 0; shift -= 8)
        bytes += static_cast<char>(number >> shift);
}

// The caller must have checked that enough bytes are left, as remove_prefix past the end is
// undefined. A Number may have at most 32 bits.
template <class Number>
Number take(std::string_view& bytes) {
    std::uint32_t number = 0;
    // Without the cast to unsigned char, a byte such as 0x80 could be sign-extended and set all
    // the higher bits.
    for (const char byte : bytes.substr(0, sizeof(Number)))
        number = number << 8 | static_cast<unsigned char>(byte);
    bytes.remove_prefix(sizeof(Number));
    return static_cast<Number>(number);
}

// The line behind the address. The operand is signed for every format.
std::string textOf(Word word) {
    const InstructionInfo* info = infoOf(word);
    std::array<char, 32> mnemonic;
    std::snprintf(mnemonic.data(), mnemonic.size(), info ? info->listing : "DEFI %i",
                  info ? operandOf(word) : static_cast<int>(word));
    std::array<char, 64> text;
    std::snprintf(text.data(), text.size(), ":  %08X    %s", word, mnemonic.data());
    return text.data();
}

}  // namespace

// The order of the writes is the file format, and decodeImage reads in the same order. Names and
// the debug level are left out.
std::string encodeImage(const Program& program) {
    const CompileInfo& info = program.info;
    std::string bytes;
    for (const Bindings* bindings : {&info.inputs, &info.outputs, &info.parameters}) {
        for (const Binding& binding : *bindings)
            put(bytes, static_cast<std::uint16_t>(binding.type));
    }
    put(bytes, static_cast<std::int32_t>(program.code.size()));
    put<std::int32_t>(bytes, info.stackSize);
    put<std::int32_t>(bytes, info.dataSize);
    for (const Word word : program.code)
        put(bytes, word);
    return bytes;
}

// After a fault later than the first size check, the program already holds types and sizes from
// the file, so the caller must not use it. Bytes behind the last code word are ignored.
ImageFault decodeImage(std::string_view bytes, Program& program) {
    if (bytes.size() < kHeaderSize)
        return ImageFault::BadHeader;
    CompileInfo& info = program.info;
    for (Bindings* bindings : {&info.inputs, &info.outputs, &info.parameters}) {
        for (Binding& binding : *bindings)
            binding.type = static_cast<Type>(take<std::uint16_t>(bytes));
    }
    const auto wordCount = take<std::int32_t>(bytes);
    info.stackSize = take<std::int32_t>(bytes);
    info.dataSize = take<std::int32_t>(bytes);
    if (wordCount < 1 || info.stackSize < 1 || info.dataSize < 0)
        return ImageFault::BadHeader;
    // This comes before the resize, so a false count cannot ask for more memory than the file
    // justifies. The division rounds down: 11 bytes hold 2 words, so a count of 3 is refused.
    if (static_cast<std::size_t>(wordCount) > bytes.size() / sizeof(Word))
        return ImageFault::MissingWords;

    program.code.resize(wordCount);
    for (Word& word : program.code)
        word = take<Word>(bytes);
    return ImageFault::None;
}

std::string listingOf(std::span<const Word> code, std::string_view lineEnd) {
    constexpr std::size_t kAddressWidth = 4;
    std::unordered_map<Word, std::string> texts;  // most words recur, and printf is slow
    std::string listing;
    for (std::size_t address = 0; address < code.size(); ++address) {
        std::string& text = texts[code[address]];
        // A finished text has at least its colon, so an empty one is new in the map.
        if (text.empty())
            text = textOf(code[address]) + std::string(lineEnd);
        const std::string number = std::to_string(address);
        // The min keeps the unsigned difference from wrapping: address 7 gets three blanks,
        // address 12345 none.
        listing.append(kAddressWidth - std::min(number.size(), kAddressWidth), ' ').append(number).append(text);
    }
    return listing;
}

}  // namespace qor::script
