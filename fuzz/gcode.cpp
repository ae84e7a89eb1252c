// Any text is an NC program: the reader and the compensation refuse it, or turn all of it into records that a group
// can be given. Each '|' starts the next program file, so that subprogram calls find something.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "blocks/MC_COORD/gcode/compensation.hpp"
#include "simulink/h/numeric.hpp"
#include "tests/support/files.hpp"

namespace {

using namespace qor;

constexpr int kPrograms = 3;
constexpr int kEnoughRecords = 500;  // three short files can call each other for very long

void require(bool condition) {
    if (!condition)
        std::abort();
}

void check(const gcode::NcRecord& record) {
    for (const Vector3& point : {record.end, record.rotary, record.centre})
        require(allFinite(point.x, point.y, point.z));
    require(record.feed >= 0);
    require(record.type == gcode::RecordType::Dwell ? record.dwellSteps >= 3 : record.dwellSteps == 0);
}

// An independent reading of the words: in a line that the reader took, every number of a word with a meaning is the
// whole of that word. (P, D and H are left out: a line reads them only beside their G or M code.)
constexpr std::string_view kRealLetters = "XYZABCIJKF";
constexpr std::string_view kWholeLetters = "GMSTN";

std::size_t skipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ')
        ++at;
    return at;
}

bool numberIsWholeWord(std::string_view words, std::size_t at, bool real) {
    at = skipBlanks(words, at);
    if (at < words.size() && (words[at] == '+' || words[at] == '-'))
        ++at;
    const std::size_t point = skipDigits(words, at);
    bool hasDigits = point > at;
    std::size_t end = point;
    if (end < words.size() && words[end] == '.') {
        end = skipDigits(words, point + 1);
        hasDigits = hasDigits || end > point + 1;
        if (!real && words.substr(point + 1, end - point - 1).find_first_not_of('0') != std::string_view::npos)
            return false;
    }
    if (!hasDigits || (!real && point == at))
        return false;
    if (real && end < words.size() && words[end] == 'E') {
        std::size_t exponent = end + 1;
        if (exponent < words.size() && (words[exponent] == '+' || words[exponent] == '-'))
            ++exponent;
        end = skipDigits(words, exponent);
        if (end == exponent)
            return false;
    }
    if (end < words.size() && words[end] == 'E')
        return false;
    end = skipBlanks(words, end);
    return end == words.size() || (words[end] >= 'A' && words[end] <= 'Z');
}

bool hasWholeWords(std::string line, bool blockDelete) {
    for (std::size_t open = line.find('('); open != std::string::npos; open = line.find('(', open))
        line.erase(open, line.find(')', open) - open + 1);
    if (const std::size_t slash = line.find('/'); slash != std::string::npos)
        line.erase(slash, blockDelete ? std::string::npos : 1);
    for (char& character : line)
        character = character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const bool real = kRealLetters.find(line[at]) != std::string_view::npos;
        if ((real || kWholeLetters.find(line[at]) != std::string_view::npos) && !numberIsWholeWord(line, at + 1, real))
            return false;
    }
    return true;
}

// A main program without M codes calls nothing, so the reader has taken all of its lines once it has ended.
void checkWords(std::string_view program, bool blockDelete) {
    if (program.find_first_of("Mm") != std::string_view::npos)
        return;
    while (!program.empty()) {
        const std::size_t end = std::min(program.find('\n'), program.size());
        require(hasWholeWords(std::string(program.substr(0, end)), blockDelete));
        program.remove_prefix(std::min(end + 1, program.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const test::TempFolder folder;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view mainProgram = rest.substr(0, rest.find('|'));
    const bool blockDelete = size % 2 == 0;
    for (int number = 1; number <= kPrograms; ++number) {
        const std::string_view text = rest.substr(0, rest.find('|'));
        folder.write("000" + std::to_string(number) + ".nc", std::string(text));
        rest.remove_prefix(std::min(text.size() + 1, rest.size()));
    }

    constexpr double kValues[] = {2, 0, 0.5, 10, -20, 1e300};
    const auto program = std::make_unique<gcode::Program>();
    auto& [reader, compensation] = *program;
    require(gcode::startReading(reader, folder.path + "/", 1, 0.004) == kOk);
    for (int count = 0; count < kEnoughRecords; ++count) {
        if (isError(gcode::prepareRecords(*program, {kValues, kValues, kValues}, blockDelete).code))
            return 0;
        // The feed takes an empty queue for the end of the program.
        const bool isAllPassedOn = gcode::hasEnded(reader) && reader.programFifo.size() == 1;
        require(isAllPassedOn || compensation.compensatedFifo.size() > 3);
        if (compensation.compensatedFifo.empty()) {
            checkWords(mainProgram, blockDelete);
            return 0;
        }
        check(compensation.compensatedFifo.pop());
        while (compensation.compensatedMCodeFifo.pop() != gcode::kEndOfCodes)
            require(!compensation.compensatedMCodeFifo.empty());
    }
    return 0;
}
