// Data files, in which a script keeps numbers from one run of the model to the next.
#pragma once

#include <string>

#include "os/file.hpp"

namespace qor::script {

struct FileNames {
    std::string model;
    std::string source;  // as it was opened
    std::string device;  // the DeviceName of the dialog
};

// A kind selects one of four names; the first four kinds are binary, the others text.
constexpr int kDataFileNames = 4;
constexpr int kDataFileKinds = 2 * kDataFileNames;

constexpr bool isTextKind(int kind) {
    return kind >= kDataFileNames;
}

// Creates the file if need be. Gives kOk, kErrInvalidKind or kErrFileNotFound.
int dat_open(const FileNames& names, int kind, os::File& file);

// What cannot be read is 0. A write gives kOk, kErrSystemCall (no such position), kErrRead or kErrFileWrite.

// Little-endian doubles without a header.
double readBinaryValue(const os::File& file, double index);
int writeBinaryValue(const os::File& file, double index, double value);

// One number on each line. The index -1 is the line after the one used last, -2 the one after that, and so on.
double dat_read_value(const os::File& file, int index);
int dat_write_value(const os::File& file, int index, double value);

}  // namespace qor::script
