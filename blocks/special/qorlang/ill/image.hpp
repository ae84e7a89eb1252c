// A linked program, its image file and its listing.
#pragma once

#include <array>
#include <bit>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/special/qorlang/ill/conventions.hpp"

namespace qor::script {

// The entry vector, the constant pool, the functions and the start code, in this order.
using ProgramImage = std::vector<Word>;

// A run starts at one of these words and ends when control comes back to the entry vector.
enum class EntryWord { Main, Start, Exit, ParChange };
constexpr int kEntryVectorSize = 8;

constexpr int kWordsPerConstant = 2;  // the high half of the double comes first

inline double constantAt(std::span<const Word> code, std::size_t address) {
    return std::bit_cast<double>(std::uint64_t{code[address]} << 32 | code[address + 1]);
}

struct Binding {
    Type type = Type::Void;  // Void while no variable is bound
    std::string name;        // its first 31 characters; not kept in an image file
};
using Bindings = std::array<Binding, kPortCount>;

struct CompileInfo {
    Bindings inputs = {};
    Bindings outputs = {};
    Bindings parameters = {};
    int stackSize = 0;  // in cells, like dataSize
    int dataSize = 0;
    int debugLevel = 0;
};

struct Program {
    CompileInfo info;
    ProgramImage code;
};

std::string encodeImage(const Program& program);

enum class ImageFault { None, BadHeader, MissingWords };
ImageFault decodeImage(std::string_view bytes, Program& program);

// One line for each word: its address, the word and its mnemonic.
std::string listingOf(std::span<const Word> code, std::string_view lineEnd);

}  // namespace qor::script
