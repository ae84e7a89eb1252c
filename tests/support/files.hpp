// Files for tests.
#pragma once

#include <string>

namespace qor::test {

// A new, empty folder that is removed with this object.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const;
    std::string modelFile() const { return file("model.toml"); }  // for Model::fileName

    // Makes the folders on the way, and returns the file's whole name.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool has(const std::string& name) const;

    std::string path;
};

// Throws if there is no such file.
std::string readFile(const std::string& name);

// A file of the repository, such as "examples/blended_moves.toml".
std::string sourceFile(const std::string& name);

}  // namespace qor::test
