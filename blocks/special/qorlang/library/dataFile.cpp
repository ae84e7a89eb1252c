// The names and the two formats of data files.
#include "blocks/special/qorlang/library/dataFile.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "blocks/special/qorlang/ill/codes.hpp"
#include "blocks/special/qorlang/machine/operators.hpp"
#include "os/path.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/text.hpp"

namespace qor::script {
namespace {

enum class Name { Device, BesideSource, AlsoBesideSource, InWorkingFolder };

std::string fileNameOf(const FileNames& names, Name name) {
    if (name == Name::InWorkingFolder)
        return "qorlang.dat";
    if (name != Name::Device || names.device.empty())
        return names.source.substr(0, os::extensionStart(names.source)) + ".dat";
    // What is left of a relative name stays in the model's folder, even if it now looks absolute.
    const std::string device = os::withoutParentSteps(names.device);
    return os::isAbsolute(names.device) ? os::nativeName(device) : os::besideFile(names.model, device);
}

bool moveTo(const os::File& file, std::int64_t position) {
    return os::seek(file, position, os::Origin::Start).result.done();
}

int readAt(const os::File& file, std::int64_t position, std::span<char> bytes) {
    if (!moveTo(file, position))
        return kErrSystemCall;
    const auto [result, count] = os::read(file, bytes);
    return result.done() && count == bytes.size() ? kOk : kErrRead;
}

int writeAt(const os::File& file, std::int64_t position, std::string_view bytes) {
    if (!moveTo(file, position))
        return kErrSystemCall;
    return os::write(file, bytes).done() ? kOk : kErrFileWrite;
}

// The binary format

static_assert(std::endian::native == std::endian::little);
using BytesOfDouble = std::array<char, sizeof(double)>;

int positionOf(double index) {
    return toInteger(index * sizeof(double));
}

// Reading text

constexpr std::size_t kLongestValueText = 255;
constexpr std::int64_t kPieceSize = 1024;

// It reads no further than the size that the file reports, so a device without an end is an empty file.
struct LineReader {
    const os::File& file;
    std::int64_t position;
    std::int64_t fileSize;
    int status = kOk;
    std::string piece = {};
    std::int64_t pieceStart = position;
};

struct Line {
    std::int64_t length = 0;  // with its end; 0 behind the last line
    std::string text;         // without leading blanks
    std::string end;
};

bool isLineEnd(char character) {
    return character == '\n' || character == '\r';
}

std::optional<char> peek(LineReader& reader) {
    if (reader.position >= reader.fileSize || reader.status != kOk)
        return std::nullopt;
    if (reader.position == reader.pieceStart + std::ssize(reader.piece)) {
        reader.pieceStart = reader.position;
        reader.piece.resize(std::min(kPieceSize, reader.fileSize - reader.position));
        reader.status = readAt(reader.file, reader.position, reader.piece);
    }
    return reader.status == kOk ? std::optional(reader.piece[reader.position - reader.pieceStart]) : std::nullopt;
}

// A line ends in CR or LF, or in both in either order. Of its first characters, leading blanks among them, the text
// keeps no more than a value may have.
Line readLine(LineReader& reader) {
    Line line;
    std::size_t characters = 0;  // before the end
    for (std::optional<char> next = peek(reader); next; next = peek(reader)) {
        if (!line.end.empty() && (line.end.size() == 2 || !isLineEnd(*next) || *next == line.end.front()))
            break;
        if (isLineEnd(*next))
            line.end += *next;
        else if (characters++ < kLongestValueText && (!line.text.empty() || !isBlank(*next)))
            line.text += *next;
        ++line.length;
        ++reader.position;
    }
    return line;
}

struct Search {
    LineReader reader;  // at the start of the line
    int missingLines;   // before it
};

Search findLine(const os::File& file, int index) {
    const auto [here, position] = os::seek(file, 0, index < 0 ? os::Origin::Current : os::Origin::Start);
    const auto [end, size] = os::seek(file, 0, os::Origin::End);
    Search search{{file, position, size, here.done() && end.done() ? kOk : kErrSystemCall},
                  index < 0 ? -(index + 1) : index};
    while (search.missingLines > 0 && readLine(search.reader).length > 0)
        --search.missingLines;
    return search;
}

// A comment starts with '#', '%' or ';', so it is no number either.
double valueOf(std::string_view text) {
    if (text.starts_with("0x")) {
        const std::int64_t pattern = scanInteger(text, Radix::Hexadecimal).value_or(0);
        return static_cast<std::int32_t>(std::min<std::int64_t>(pattern, UINT32_MAX));
    }
    text = textBefore(text, "xX");  // any other spelling of the prefix is a zero and a letter
    const double value = scanReal(text).value_or(0);
    const bool startsLongerWord = !std::isfinite(value) && !text.empty() && !isBlank(text.front());  // as "info" does
    return startsLongerWord ? 0 : value;
}

// Writing text

constexpr int kDigits = 16;
constexpr std::size_t kLineEndLength = 2;
constexpr std::size_t kRecordLength = 30;

std::string numberText(double value) {
    std::string text;
    appendReal(text, value, std::chars_format::general, kDigits);
    return text + ' ';
}

std::string recordOf(std::string number, const std::string& lineEnd) {
    number.resize(kRecordLength - kLineEndLength, ' ');
    return number + lineEnd;
}

// That of the file's first line, filled up with a blank.
std::string recordEndFor(const LineReader& reader) {
    LineReader fromStart{reader.file, 0, reader.fileSize};
    const std::string end = readLine(fromStart).end;
    return end.empty() ? " \n" : std::string(kLineEndLength - end.size(), ' ') + end;
}

int appendRecords(const LineReader& reader, int fillers, const std::string& number) {
    constexpr std::size_t kLargestWrite = 1 << 16;
    char last = '\n';
    int status = reader.fileSize > 0 ? readAt(reader.file, reader.fileSize - 1, {&last, 1}) : kOk;
    const std::string lineEnd = recordEndFor(reader);
    const std::string filler = recordOf(numberText(0), lineEnd);

    std::string bytes = isLineEnd(last) ? "" : lineEnd;
    std::int64_t position = reader.fileSize;
    for (; fillers > 0 && status == kOk; --fillers) {
        bytes += filler;
        if (bytes.size() >= kLargestWrite) {
            status = writeAt(reader.file, position, bytes);
            position += std::ssize(bytes);
            bytes.clear();
        }
    }
    return status == kOk ? writeAt(reader.file, position, bytes + recordOf(number, lineEnd)) : status;
}

// Moves what lies behind the reader's position. The file grows first, so a full disk leaves every line where it was.
int makeRoom(const LineReader& reader, std::int64_t distance) {
    int status = writeAt(reader.file, reader.fileSize, std::string(distance, ' '));
    std::string piece;
    for (std::int64_t end = reader.fileSize; end > reader.position && status == kOk; end -= std::ssize(piece)) {
        piece.resize(std::min(kPieceSize, end - reader.position));
        const std::int64_t start = end - std::ssize(piece);
        status = readAt(reader.file, start, piece);
        if (status == kOk)
            status = writeAt(reader.file, start + distance, piece);
    }
    return status;
}

}  // namespace

int dat_open(const FileNames& names, int kind, os::File& file) {
    if (kind < 0 || kind >= kDataFileKinds)
        return kErrInvalidKind;
    file = os::openFile(fileNameOf(names, static_cast<Name>(kind % kDataFileNames)), os::Access::Update).value;
    return file.isOpen() ? kOk : kErrFileNotFound;
}

double readBinaryValue(const os::File& file, double index) {
    BytesOfDouble bytes{};
    return readAt(file, positionOf(index), bytes) == kOk ? std::bit_cast<double>(bytes) : 0;
}

int writeBinaryValue(const os::File& file, double index, double value) {
    const auto bytes = std::bit_cast<BytesOfDouble>(value);
    return writeAt(file, positionOf(index), {bytes.data(), bytes.size()});
}

double dat_read_value(const os::File& file, int index) {
    LineReader reader = findLine(file, index).reader;
    const Line line = readLine(reader);
    moveTo(file, reader.position);
    return reader.status == kOk ? valueOf(line.text) : 0;
}

int dat_write_value(const os::File& file, int index, double value) {
    auto [reader, missingLines] = findLine(file, index);
    const std::int64_t start = reader.position;
    const Line line = readLine(reader);
    if (reader.status != kOk)
        return reader.status;

    const std::string number = numberText(value);
    if (line.length == 0)
        return appendRecords(reader, missingLines, number);
    if (line.length >= static_cast<std::int64_t>(number.size() + kLineEndLength)) {
        // The rest of the old line stays, and is never read: the number ends at its blank.
        const int status = writeAt(file, start, number);
        return moveTo(file, reader.position) ? status : kErrSystemCall;
    }
    const std::string record = recordOf(number, recordEndFor(reader));
    const int status = makeRoom(reader, std::ssize(record) - line.length);
    return status == kOk ? writeAt(file, start, record) : status;
}

}  // namespace qor::script
