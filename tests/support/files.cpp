/*
 * Creates randomly named scratch folders under the system's temporary folder, and reads and writes
 * whole files there in binary, so that line ends stay as given. Each TempFolder owns its folder
 * from construction to destruction.
 */
#include "tests/support/files.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace qor::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::random_device entropy;
    // create_directory returns false where the folder already exists, so a taken name draws
    // another number.
    do
        path = (fs::canonical(fs::temp_directory_path()) / ("qor" + std::to_string(entropy()))).string();
    while (!fs::create_directory(path));
}

TempFolder::~TempFolder() {
    // With an error code, a removal that fails does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string TempFolder::file(const std::string& name) const {
    return (fs::path(path) / name).string();
}

std::string TempFolder::write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(file(name)).parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // name is returned.
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
}

std::string TempFolder::read(const std::string& name) const {
    return readFile(file(name));
}

bool TempFolder::has(const std::string& name) const {
    return fs::exists(file(name));
}

std::string readFile(const std::string& name) {
    const std::ifstream file(name, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string sourceFile(const std::string& name) {
    return QOR_SOURCE_FOLDER "/" + name;
}

}  // namespace qor::test
