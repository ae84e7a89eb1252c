// Files on POSIX.
#include "os/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "os/path.hpp"
#include "os/posix/call.hpp"

namespace qor::os {
namespace {

int flagsFor(Access access) {
    switch (access) {
    case Access::Overwrite: return O_WRONLY | O_CREAT | O_TRUNC;
    case Access::Append: return O_WRONLY | O_CREAT | O_APPEND;
    case Access::Update: return O_RDWR | O_CREAT;
    default: return O_RDONLY;
    }
}

int whenceFor(Origin origin) {
    switch (origin) {
    case Origin::Current: return SEEK_CUR;
    case Origin::End: return SEEK_END;
    default: return SEEK_SET;
    }
}

bool isFolder(const File& file) {
    struct stat status {};
    return ::fstat(descriptorOf(file), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

const char kSeparator = '/';
const char* const kLineEnd = "\n";
const int kNameTooLong = ENAMETOOLONG;

void releaseFile(NativeHandle file) {
    ::close(static_cast<int>(file));
}

ResultOf<File> openFile(const std::string& name, Access access) {
    File file(retried([&] { return ::open(name.c_str(), flagsFor(access) | O_CLOEXEC, kReadAndWriteForAll); }));
    if (!file.isOpen())
        return {lastFailure()};
    if (access == Access::Read && isFolder(file))
        return {failure(EISDIR)};
    return {kDone, std::move(file)};
}

ResultOf<std::size_t> read(const File& file, std::span<char> buffer) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::span<char> rest = buffer.subspan(total);
        const ssize_t count = retried([&] { return ::read(descriptorOf(file), rest.data(), rest.size()); });
        if (count < 0)
            return {lastFailure(), total};
        if (count == 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    return {kDone, total};
}

Result write(const File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = retried([&] { return ::write(descriptorOf(file), bytes.data(), bytes.size()); });
        if (count <= 0)
            return count < 0 ? lastFailure() : failure(ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return kDone;
}

ResultOf<std::int64_t> seek(const File& file, std::int64_t offset, Origin origin) {
    const off_t position = ::lseek(descriptorOf(file), offset, whenceFor(origin));
    if (position < 0)
        return {lastFailure()};
    return {kDone, position};
}

Result close(File& file) {
    // Never retried: the descriptor is gone even after an interruption.
    return file.isOpen() ? resultOf(::close(static_cast<int>(file.detach()))) : kDone;
}

Result removeFile(const std::string& name) {
    return resultOf(::unlink(name.c_str()));
}

Result renameFile(const std::string& from, const std::string& to) {
    return resultOf(std::rename(from.c_str(), to.c_str()));
}

bool isSpecialFile(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool isRegularFile(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

FileError classify(int error) {
    switch (error) {
    case ENOENT: return FileError::NotFound;
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EACCES:
    case EPERM: return FileError::ExistsOrDenied;
    case EINVAL:
    case ENAMETOOLONG: return FileError::InvalidName;
    default: return FileError::Other;
    }
}

}  // namespace qor::os
