// Files on Windows.
#include "os/file.hpp"

#include <algorithm>

#include "os/path.hpp"
#include "os/win32/call.hpp"

namespace qor::os {
namespace {

struct OpenMode {
    DWORD rights;
    DWORD sharing;
    DWORD creation;
};

OpenMode modeFor(Access access) {
    switch (access) {
    case Access::Overwrite: return {GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS};
    case Access::Append: return {FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS};
    case Access::Update: return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS};
    default: return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
    }
}

DWORD methodFor(Origin origin) {
    switch (origin) {
    case Origin::Current: return FILE_CURRENT;
    case Origin::End: return FILE_END;
    default: return FILE_BEGIN;
    }
}

// One call moves no more bytes than a DWORD counts.
DWORD pieceOf(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

}  // namespace

const char kSeparator = '\\';
const char* const kLineEnd = "\r\n";
const int kNameTooLong = ERROR_FILENAME_EXCED_RANGE;

void releaseFile(NativeHandle file) {
    CloseHandle(toWindows(file));
}

ResultOf<File> openFile(const std::string& name, Access access) {
    const OpenMode mode = modeFor(access);
    File file(fromWindows(
        CreateFileA(name.c_str(), mode.rights, mode.sharing, nullptr, mode.creation, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file.isOpen())
        return {lastFailure()};
    return {kDone, std::move(file)};
}

ResultOf<std::size_t> read(const File& file, std::span<char> buffer) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::span<char> rest = buffer.subspan(total);
        DWORD count = 0;
        if (!ReadFile(toWindows(file.native()), rest.data(), pieceOf(rest.size()), &count, nullptr))
            return {lastFailure(), total};
        if (count == 0)
            break;
        total += count;
    }
    return {kDone, total};
}

Result write(const File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD count = 0;
        if (!WriteFile(toWindows(file.native()), bytes.data(), pieceOf(bytes.size()), &count, nullptr))
            return lastFailure();
        if (count == 0)
            return failure(ERROR_DISK_FULL);
        bytes.remove_prefix(count);
    }
    return kDone;
}

ResultOf<std::int64_t> seek(const File& file, std::int64_t offset, Origin origin) {
    LARGE_INTEGER distance{};
    LARGE_INTEGER position{};
    distance.QuadPart = offset;
    if (!SetFilePointerEx(toWindows(file.native()), distance, &position, methodFor(origin)))
        return {lastFailure()};
    return {kDone, position.QuadPart};
}

Result close(File& file) {
    return file.isOpen() ? resultOf(CloseHandle(toWindows(file.detach()))) : kDone;
}

Result removeFile(const std::string& name) {
    return resultOf(DeleteFileA(name.c_str()));
}

Result renameFile(const std::string& from, const std::string& to) {
    return resultOf(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
}

bool isSpecialFile(const std::string& name) {
    constexpr DWORD kSpecial = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kSpecial) != 0)
        return true;

    // NUL, COM1 and their like show as devices only in their full name.
    char fullName[MAX_PATH];
    const DWORD length = GetFullPathNameA(name.c_str(), MAX_PATH, fullName, nullptr);
    return length < MAX_PATH && std::string_view(fullName, length).starts_with(R"(\\.\)");
}

bool isRegularFile(const std::string& name) {
    const auto [opened, file] = openFile(name, Access::Read);
    return opened.done() && GetFileType(toWindows(file.native())) == FILE_TYPE_DISK;
}

FileError classify(int error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return FileError::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return FileError::ExistsOrDenied;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return FileError::InvalidName;
    default: return FileError::Other;
    }
}

}  // namespace qor::os
