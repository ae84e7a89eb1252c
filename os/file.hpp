// Files: unbuffered and binary on both systems, and never inherited by a child process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/handle.hpp"
#include "os/result.hpp"

namespace qor::os {

void releaseFile(NativeHandle file);
using File = Handle<releaseFile>;

extern const char* const kLineEnd;  // of the system's own text files

enum class Access {
    Read,       // the file must exist
    Overwrite,  // created or emptied
    Append,     // created if missing; writes go to the end
    Update,     // created if missing; read and written anywhere, also through other handles
};

enum class Origin { Start, Current, End };

// A folder is refused like any other name that cannot be opened.
ResultOf<File> openFile(const std::string& name, Access access);

// Gives the number of bytes read, which is less than asked for only at the end of the file.
ResultOf<std::size_t> read(const File& file, std::span<char> buffer);

// Writes every byte or fails.
Result write(const File& file, std::string_view bytes);

// Gives the new position, counted from the start.
ResultOf<std::int64_t> seek(const File& file, std::int64_t offset, Origin origin);

// A full disk may show only here, so whoever wrote checks the result. The file is closed either way.
Result close(File& file);

Result removeFile(const std::string& name);

// Replaces a file that has the new name already. Windows cannot rename a file that is open.
Result renameFile(const std::string& from, const std::string& to);

// True when the name exists and is no regular file: a device, a link, a folder.
bool isSpecialFile(const std::string& name);

// True for a regular file, also through a link.
bool isRegularFile(const std::string& name);

// What an error number means, for the few callers that act on it.
enum class FileError { NotFound, ExistsOrDenied, InvalidName, Other };
FileError classify(int error);

// The error number for a name that is refused before the system sees it, rather than cut to another name.
extern const int kNameTooLong;

// Whole files

// Reads no more than maxBytes, so that a device without an end cannot use up the memory.
constexpr std::size_t kLargestFile = std::size_t{256} << 20;
ResultOf<std::string> readFile(const std::string& name, std::size_t maxBytes = kLargestFile);

// Creates or empties the file, writes the bytes and closes it.
Result writeFile(const std::string& name, std::string_view bytes);

// The next contents of a file, written beside it as name + ".tmp" so that a failure costs none of the old bytes.
// A draft that is not committed is removed.
class Draft {
public:
    Draft(const std::string& name, std::string_view bytes);
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;
    ~Draft();

    bool exists() const { return exists_; }      // false when it could not even be created
    Result written() const { return written_; }  // of creating, writing and closing

    // Renames the draft over the file, if it was written in full.
    Result commit();

private:
    std::string name_;
    std::string draftName_;
    bool exists_ = false;
    Result written_;
};

// Writes through a draft. A special file is written in place, since a rename would put a plain file in its stead.
Result replaceFile(const std::string& name, std::string_view bytes);

}  // namespace qor::os
