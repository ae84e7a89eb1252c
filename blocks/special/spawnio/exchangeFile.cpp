// Opening, writing, reading and renaming the exchange files.
#include "blocks/special/spawnio/exchangeFile.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "os/path.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/text.hpp"

namespace qor {
namespace {

constexpr std::size_t kLongestName = 258;
constexpr std::size_t kLongestQuotedValue = 31;

bool isNameTooLong(const ExchangeFile& exchange) {
    return exchange.programName.size() > kLongestName;
}

os::Result open(ExchangeFile& exchange, os::Access access) {
    if (isNameTooLong(exchange))
        return os::failure(os::kNameTooLong);
    auto [opened, file] = os::openFile(exchange.ownName, access);
    exchange.file = std::move(file);
    return opened;
}

void reportFailedOpen(const ExchangeFile& exchange, os::Result opened) {
    blkPrintf("SPAWNIO: open file '%s' failed(code %i)\n", exchange.ownName.c_str(), opened.error);
}

int reportFailedWrite(const ExchangeFile& input, os::Result written) {
    blkPrintf("SPAWNIO: write file '%s' failed (code %i)\n", input.ownName.c_str(), written.error);
    return kErrFileWrite;
}

void stepBack(const ExchangeFile& output, std::size_t bytes) {
    const os::Result moved = os::seek(output.file, -static_cast<std::int64_t>(bytes), os::Origin::Current).result;
    if (!moved.done())
        blkPrintf("SPAWNIO: seek() failed (file '%s', code %i)\n", output.ownName.c_str(), moved.error);
}

// Without its line feed. Empty at the end of the file and after a failed read.
std::string readLine(const ExchangeFile& output) {
    std::string line;
    std::array<char, 4096> buffer;
    for (;;) {
        const auto [result, count] = os::read(output.file, buffer);
        if (!result.done())
            return {};
        const std::string_view piece = textBefore({buffer.data(), count}, "\n");
        line += piece;
        if (piece.size() < count)
            stepBack(output, count - piece.size() - 1);
        if (piece.size() < buffer.size())
            return line;
    }
}

// The old output goes first, so that it is not played again as the answer of a program that wrote nothing.
os::Result replaceOutput(const ExchangeFile& output) {
    if (isNameTooLong(output))
        return os::failure(os::kNameTooLong);
    os::removeFile(output.ownName);
    return os::renameFile(output.programName, output.ownName);
}

}  // namespace

std::vector<ExchangeFile> exchangeFilesOf(std::string_view list, std::string_view modelFile) {
    const std::vector<std::string_view> entries = splitText(list, ";");
    std::vector<ExchangeFile> files;
    for (std::size_t port = 0; port < std::min(entries.size(), kMostExchangeFiles); ++port) {
        if (entries[port].empty())
            continue;
        const std::string name = os::resolveName(modelFile, entries[port]);
        files.push_back({port, name, name + '_'});
    }
    return files;
}

int openInput(ExchangeFile& input) {
    const os::Result opened = open(input, os::Access::Append);
    if (opened.done())
        return kOk;
    reportFailedOpen(input, opened);
    return kErrFileNotFound;
}

int appendVector(ExchangeFile& input, std::span<const double> values, LineFormat format) {
    const os::Result written = os::write(input.file, formatVectorLine(values, format));
    return written.done() ? kOk : reportFailedWrite(input, written);
}

int handOverInput(ExchangeFile& input) {
    if (const os::Result closed = os::close(input.file); !closed.done())
        return reportFailedWrite(input, closed);
    if (const os::Result renamed = os::renameFile(input.ownName, input.programName); !renamed.done()) {
        blkPrintf("SPAWNIO: rename input file '%s' failed(code %i)\n", input.programName.c_str(), renamed.error);
        return kErrSystemCall;
    }
    return openInput(input);
}

void openOutput(ExchangeFile& output) {
    const os::Result opened = open(output, os::Access::Read);
    if (!opened.done() && os::classify(opened.error) != os::FileError::NotFound)
        reportFailedOpen(output, opened);
}

void readVector(ExchangeFile& output, std::span<double> values, LineFormat format) {
    if (!output.file.isOpen())
        return;
    const std::string line = readLine(output);
    const std::string unread(parseVectorLine(line, format, values).substr(0, kLongestQuotedValue));
    if (!unread.empty())
        blkPrintf("SPAWNIO: invalid output-file format (file='%s', value='%s')\n", output.ownName.c_str(),
                  unread.c_str());
}

void takeOverOutput(ExchangeFile& output) {
    os::close(output.file);
    const os::Result renamed = replaceOutput(output);
    if (renamed.done())
        openOutput(output);
    else
        blkPrintf("SPAWNIO: rename output file '%s' failed(code %i)\n", output.programName.c_str(), renamed.error);
}

}  // namespace qor
