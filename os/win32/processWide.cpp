// Libraries on Windows. The loader knows a library by its file name, so a module finds the one that another module has
// loaded already; a new one is loaded by its full name, taken from the module's own, since Windows would otherwise look
// for it beside the host's program and on the search path, never beside the module.
#include "os/processWide.hpp"

#include <string>

#include "os/win32/call.hpp"

namespace qor::os {

Library loadedLibrary(const char* fileName) {
    return GetModuleHandleA(fileName);
}

Library libraryBeside(const void* inImage, const char* fileName) {
    HMODULE own = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(inImage), &own))
        return nullptr;
    constexpr DWORD kLongestPath = 32768;
    std::wstring file(kLongestPath, L'\0');
    file.resize(GetModuleFileNameW(own, file.data(), kLongestPath));
    const std::size_t folderEnd = file.find_last_of(L"\\/");
    if (file.empty() || file.size() == kLongestPath || folderEnd == std::wstring::npos)
        return nullptr;
    file.resize(folderEnd + 1);
    for (const char* c = fileName; *c; ++c)
        file += static_cast<wchar_t>(*c);  // our own file names are ASCII
    return LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

LibraryFunction libraryFunction(Library library, const char* name) {
    return library ? reinterpret_cast<LibraryFunction>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

}  // namespace qor::os
