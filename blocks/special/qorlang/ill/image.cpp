// The image file is big-endian: 48 type codes of 16 bits; the numbers of code words, stack cells and data cells, of
// 32 bits each; the code words.
#include "blocks/special/qorlang/ill/image.hpp"

#include <cstdio>

namespace qor::script {
namespace {

constexpr std::size_t kHeaderSize = 3 * (kPortCount * sizeof(std::uint16_t) + sizeof(std::int32_t));

template <class Number>
void put(std::string& bytes, Number number) {
    for (int shift = 8 * static_cast<int>(sizeof(Number) - 1); shift >= 0; shift -= 8)
        bytes += static_cast<char>(number >> shift);
}

template <class Number>
Number take(std::string_view& bytes) {
    std::uint32_t number = 0;
    for (const char byte : bytes.substr(0, sizeof(Number)))
        number = number << 8 | static_cast<unsigned char>(byte);
    bytes.remove_prefix(sizeof(Number));
    return static_cast<Number>(number);
}

}  // namespace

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
    if (static_cast<std::size_t>(wordCount) > bytes.size() / sizeof(Word))
        return ImageFault::MissingWords;

    program.code.resize(wordCount);
    for (Word& word : program.code)
        word = take<Word>(bytes);
    return ImageFault::None;
}

std::string listingOf(std::span<const Word> code, std::string_view lineEnd) {
    std::string listing;
    std::array<char, 32> text;
    for (int address = 0; const Word word : code) {
        listing.append(text.data(), std::snprintf(text.data(), text.size(), "%4i:  %08X    ", address++, word));
        const InstructionInfo* info = infoOf(word);
        const int operand = info ? operandOf(word) : static_cast<int>(word);
        listing.append(text.data(), std::snprintf(text.data(), text.size(), info ? info->listing : "DEFI %i", operand));
        listing += lineEnd;
    }
    return listing;
}

}  // namespace qor::script
