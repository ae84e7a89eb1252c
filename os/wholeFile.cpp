// Reading, writing and replacing a file as a whole, the same way on both systems.
#include <algorithm>
#include <array>

#include "os/file.hpp"

namespace qor::os {
namespace {

Result writeAndClose(File& file, std::string_view bytes) {
    const Result written = write(file, bytes);
    const Result closed = close(file);
    return written.done() ? closed : written;
}

}  // namespace

ResultOf<std::string> readFile(const std::string& name, std::size_t maxBytes) {
    const auto [opened, file] = openFile(name, Access::Read);
    if (!opened.done())
        return {opened};

    std::string bytes;
    std::array<char, 16384> piece;
    while (bytes.size() < maxBytes) {
        const std::size_t wanted = std::min(piece.size(), maxBytes - bytes.size());
        const auto [result, count] = read(file, {piece.data(), wanted});
        if (!result.done())
            return {result};
        bytes.append(piece.data(), count);
        if (count < wanted)
            break;
    }
    return {kDone, std::move(bytes)};
}

Result writeFile(const std::string& name, std::string_view bytes) {
    auto [opened, file] = openFile(name, Access::Overwrite);
    return opened.done() ? writeAndClose(file, bytes) : opened;
}

Draft::Draft(const std::string& name, std::string_view bytes) : name_(name), draftName_(name + ".tmp") {
    auto [opened, file] = openFile(draftName_, Access::Overwrite);
    exists_ = opened.done();
    written_ = exists_ ? writeAndClose(file, bytes) : opened;
}

Draft::~Draft() {
    if (exists_)
        removeFile(draftName_);
}

Result Draft::commit() {
    if (!written_.done())
        return written_;
    const Result renamed = renameFile(draftName_, name_);
    exists_ = !renamed.done();
    return renamed;
}

Result replaceFile(const std::string& name, std::string_view bytes) {
    return isSpecialFile(name) ? writeFile(name, bytes) : Draft(name, bytes).commit();
}

}  // namespace qor::os
