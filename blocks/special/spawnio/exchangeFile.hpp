// The files between spawnio and its program. Knows no host.
// The block works on a file of its own, whose name ends in '_', and hands it over or takes it over by renaming. So
// neither side ever sees a file that the other is still writing. Each function prints its own failure.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/special/spawnio/vectorLine.hpp"
#include "os/file.hpp"

namespace qor {

constexpr std::size_t kMostExchangeFiles = 8;

struct ExchangeFile {
    std::size_t port = 0;  // its place in the list, and so the vector that it carries
    std::string programName{};
    std::string ownName{};
    os::File file{};
};

// The files of a list of names separated by ';'. An empty entry keeps its place but is no file.
std::vector<ExchangeFile> exchangeFilesOf(std::string_view list, std::string_view modelFile);

// The program's input. These give kOk or the block's code for the failure.
int openInput(ExchangeFile& input);
int appendVector(ExchangeFile& input, std::span<const double> values, LineFormat format);
int handOverInput(ExchangeFile& input);

// The program's output. A failure here only leaves the vector as it is.
void openOutput(ExchangeFile& output);
void readVector(ExchangeFile& output, std::span<double> values, LineFormat format);
void takeOverOutput(ExchangeFile& output);

}  // namespace qor
