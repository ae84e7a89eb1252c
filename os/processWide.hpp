// Libraries that every module loaded into this process shares, whichever folder and C runtime it came with.
#pragma once

namespace qor::os {

using Library = void*;  // null: none
using LibraryFunction = void (*)();

// The library of that file name that the process has loaded already, from whichever folder.
Library loadedLibrary(const char* fileName);

// Loads the library of that file name from the folder of the module or program that holds `inImage`, by its full
// name, so that no search path of the host decides which file it is. It stays loaded until the process ends.
Library libraryBeside(const void* inImage, const char* fileName);

// Null where the library is null or has no such function.
LibraryFunction libraryFunction(Library library, const char* name);

}  // namespace qor::os
