// Shared libraries on POSIX. Each is known to the loader by its file name (its soname), so a module finds the one that
// another module has loaded already; a new one is opened by its full path.
#include "os/processWide.hpp"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

namespace qor::os {

Library loadedLibrary(const char* fileName) {
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

Library libraryBeside(const void* inImage, const char* fileName) {
    Dl_info info = {};
    link_map* image = nullptr;
    if (dladdr1(inImage, &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) == 0 || !image)
        return nullptr;
    std::error_code ignored;
    const bool isProgram = image->l_name[0] == '\0';  // the loader names every image but the program's
    const std::filesystem::path own =
        isProgram ? std::filesystem::read_symlink("/proc/self/exe", ignored) : std::filesystem::path(image->l_name);
    const std::filesystem::path file = std::filesystem::absolute(own, ignored).parent_path() / fileName;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibraryFunction libraryFunction(Library library, const char* name) {
    return library ? reinterpret_cast<LibraryFunction>(dlsym(library, name)) : nullptr;
}

}  // namespace qor::os
