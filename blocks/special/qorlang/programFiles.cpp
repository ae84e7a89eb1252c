// The program file, the image beside it, and the listing in the working folder.
#include "blocks/special/qorlang/programFiles.hpp"

#include "blocks/special/qorlang/compiler/compiler.hpp"
#include "blocks/special/qorlang/ill/codes.hpp"
#include "os/file.hpp"
#include "os/path.hpp"
#include "simulink/h/message.hpp"

namespace qor::script {
namespace {

// An image that cannot be written is no failure: the program is in memory.
void writeImage(const std::string& sourceName, const Program& program) {
    const std::string name = sourceName.substr(0, os::extensionStart(sourceName)) + ".qim";
    if (!os::areSameName(name, sourceName))
        os::writeFile(name, encodeImage(program));
}

int readImage(const std::string& name, Program& program) {
    const ImageFault fault = decodeImage(os::readFile(name).value, program);
    if (fault == ImageFault::None)
        return kOk;
    blkPrintf("QORLANG: source file '%s' %s failed\n", name.c_str(), fault == ImageFault::BadHeader ? "read" : "read2");
    return kErrRead;
}

void ill_write_listing(const ProgramImage& code) {
    const os::Result written = os::writeFile("listing.ill", listingOf(code, os::kLineEnd));
    BLK_ASSERT(written.done());
}

int obtainProgram(const std::string& fileName, Mode mode, Program& program) {
    if (mode == Mode::Compile) {
        const int status = stl_compile(fileName, program);
        if (status == kOk)
            writeImage(fileName, program);
        return status;
    }
    if (!os::isRegularFile(fileName) || !os::openFile(fileName, os::Access::Read).result.done()) {
        blkPrintf("QORLANG: source file '%s' not found\n", fileName.c_str());
        return kErrFileNotFound;
    }
    if (mode == Mode::LoadImage)
        return readImage(fileName, program);
    if (mode == Mode::NoProgram)
        return kOk;
    blkPrintf("QORLANG: invalid format (%i)\n", static_cast<int>(mode));
    return kErrInvalidKind;
}

}  // namespace

std::string programFileName(const std::string& modelFile, const std::string& sourceFile) {
    const bool looksAbsolute =
        os::isAbsolute(sourceFile) || sourceFile.starts_with('\\') || sourceFile.find(':') != std::string::npos;
    return looksAbsolute && !sourceFile.starts_with('.') ? os::nativeName(sourceFile)
                                                         : os::besideFile(modelFile, sourceFile);
}

int load_program(const std::string& fileName, Mode mode, Program& program) {
    const int status = obtainProgram(fileName, mode, program);
    if (!program.code.empty())
        ill_write_listing(program.code);
    return status;
}

}  // namespace qor::script
