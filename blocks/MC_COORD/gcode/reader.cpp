// The meaning of the words. Each letter is looked for in the whole line, so their order in it does not matter.
#include "blocks/MC_COORD/gcode/reader.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::gcode {
namespace {

// Turns the lines of an NC program into records and M codes. readAhead fetches a line, has it
// prepared and gives it to parseBlock, which runs a fixed chain of stages over the same words. The
// stages change the modal state in the reader, and makeRecord copies that state into programFifo
// if the line moves or dwells. M98 and M99 exchange the open file in the midst of a line, with the
// way back kept on callStack. startReading must come before the first readAhead.
constexpr double kMillimetresPerInch = 25.4;
constexpr double kSecondsPerMinute = 60;
constexpr int kToolTableSize = 50;
constexpr int kShortestDwell = 3;  // steps

// Calls that go round without a motion would never give the simulation its step back.
constexpr int kMostCallsWithoutRecord = 10000;

// What holds for one line only.
struct Line {
    std::string_view words;
    int dwellSteps = 0;  // 0 without G4
    bool moves = false;

    // Decides both whether kEndOfCodes is pushed and whether a record is, which keeps the two
    // queues in step. Nothing may change moves or dwellSteps between those two stages.
    bool makesRecord() const { return moves || dwellSteps > 0; }
};

int refuse(const Reader& reader, const char* reason, int code = kErrProgramSyntax) {
    blkPrintf("G-CODE: %s NC block: \"%s\".\n", reason, reader.block.asWritten.c_str());
    return code;
}

double inMillimetres(const Reader& reader, double length) {
    return reader.inches ? length * kMillimetresPerInch : length;
}

// Sets a modal number if the line has its word.
int readModalNumber(const Line& line, char letter, int& number) {
    std::optional<int> value;
    const int code = gcodeScanWord(line.words, letter, value);
    number = value.value_or(number);
    return code;
}

// readModalNumber lets a missing word pass, so P is looked for first. Otherwise M98 alone would
// call program 0, the value its number starts with.
int readRequiredP(const Reader& reader, const Line& line, int& number) {
    if (line.words.find('P') == std::string_view::npos)
        return refuse(reader, "G4 and M98 need a P word.");
    return readModalNumber(line, 'P', number);
}

// G words

int readDwell(Reader& reader, Line& line) {
    int milliseconds = 0;
    if (const int code = readRequiredP(reader, line, milliseconds); isError(code))
        return code;
    constexpr double kRounding = 1e-9;  // a step in milliseconds is seldom exact
    const double step = 1000 * reader.step;
    const double shortest = kShortestDwell * step;
    if (milliseconds < shortest - kRounding) {
        blkPrintf(
            "G-CODE: Warning! Specified time duration (%dms) for DWELL command is too small. Minimal time delay is "
            "%fms.\n",
            milliseconds, shortest);
        milliseconds = toInt(shortest + kRounding);
    }
    // Rounds to the nearest step. With a step of 4 ms, P18 gives (18 + 2) / 4 = 5 steps, which
    // last 20 ms and bring the warning below. The maximum is needed because milliseconds is a
    // whole number: with a step of 0.5 ms the shortest dwell is 1.5 ms, which it cannot hold.
    line.dwellSteps = std::max(toInt((milliseconds + step / 2) / step), kShortestDwell);
    const double rounded = line.dwellSteps * step;
    if (std::abs(rounded - milliseconds) > kRounding * rounded)
        blkPrintf(
            "G-CODE: Warning! Specified time delay (%dms) can not be achived preciseley. Period value will be rounded "
            "to (%dms)!\n",
            milliseconds, toInt(rounded + kRounding));
    return kOk;
}

// The range is checked even if the line lacks the word. G43 without H thus takes the number of an
// earlier line, and is refused while that is still 0.
int readTableNumber(const Reader& reader, const Line& line, char letter, const char* table, int& number) {
    if (const int code = readModalNumber(line, letter, number); isError(code))
        return code;
    if (number >= 1 && number <= kToolTableSize)
        return kOk;
    blkPrintf("Syntax error! Defined %s offset must be in range <1 to 50>. NC block: \"%s\".\n", table,
              reader.block.asWritten.c_str());
    return kErrProgramSyntax;
}

template <CutterSide kSide>
int compensateRadius(Reader& reader, Line& line) {
    if (kSide == CutterSide::Left && line.words.find('D') == std::string_view::npos) {
        blkPrintf("G-CODE: (#%i) Syntax error! Unknow sequence of characters. Missing or corrupted meaning part.\n",
                  kErrProgramSyntax);
        return kErrProgramSyntax;
    }
    reader.modal.side = kSide;
    return kSide == CutterSide::Off ? kOk
                                    : readTableNumber(reader, line, 'D', "cutter radius", reader.modal.radiusNumber);
}

template <LengthMode kMode>
int compensateLength(Reader& reader, Line& line) {
    int& number = reader.modal.lengthNumber;
    reader.modal.lengthMode = kMode;
    if (kMode != LengthMode::Off)
        return readTableNumber(reader, line, 'H', "tool length", number);
    // G49 reads H as well. The warning depends on the modal number, not on the word: G43 H5
    // followed by a plain G49 brings it, since the 5 is still there.
    const int code = readModalNumber(line, 'H', number);
    if (!isError(code) && number != 0)
        blkPrintf("G-CODE: Warning! Possibly inconsistent program block detected \"%s\"!\n",
                  reader.block.asWritten.c_str());
    return code;
}

// The value is a template argument here and in the setters below, so that each table entry is a
// plain function of the signature that GCode::apply asks for.
template <RecordType kValue>
int setMotion(Reader& reader, Line& /*line*/) {
    reader.modal.type = kValue;
    return kOk;
}

// Lengths are converted only after all G words of the line are read, so G20 holds for an X that
// stands in front of it.
template <bool kValue>
int setInches(Reader& reader, Line& /*line*/) {
    reader.inches = kValue;
    return kOk;
}

template <int kValue>
int setWorkOffset(Reader& reader, Line& /*line*/) {
    reader.modal.workOffset = kValue;
    return kOk;
}

template <bool kValue>
int setIncremental(Reader& reader, Line& /*line*/) {
    reader.incremental = kValue;
    return kOk;
}

// Serves only the warning in readGWords. Radius and length compensation share a group, so G41 and
// G43 in one line bring it although both take effect.
enum class Group { Motion, Dwell, Units, Compensation, WorkOffset, Distance };

struct GCode {
    int number;
    Group group;  // a line should hold only one code of each
    int (*apply)(Reader&, Line&);
};

constexpr GCode kGCodes[] = {
    {0, Group::Motion, setMotion<RecordType::Rapid>},
    {1, Group::Motion, setMotion<RecordType::Line>},
    {2, Group::Motion, setMotion<RecordType::Clockwise>},
    {3, Group::Motion, setMotion<RecordType::Counterclockwise>},
    {4, Group::Dwell, readDwell},
    {20, Group::Units, setInches<true>},
    {21, Group::Units, setInches<false>},
    {40, Group::Compensation, compensateRadius<CutterSide::Off>},
    {41, Group::Compensation, compensateRadius<CutterSide::Left>},
    {42, Group::Compensation, compensateRadius<CutterSide::Right>},
    {43, Group::Compensation, compensateLength<LengthMode::Add>},
    {44, Group::Compensation, compensateLength<LengthMode::Subtract>},
    {49, Group::Compensation, compensateLength<LengthMode::Off>},
    {54, Group::WorkOffset, setWorkOffset<0>},
    {55, Group::WorkOffset, setWorkOffset<1>},
    {56, Group::WorkOffset, setWorkOffset<2>},
    {57, Group::WorkOffset, setWorkOffset<3>},
    {58, Group::WorkOffset, setWorkOffset<4>},
    {59, Group::WorkOffset, setWorkOffset<5>},
    {70, Group::Units, setInches<true>},
    {71, Group::Units, setInches<false>},
    {90, Group::Distance, setIncremental<false>},
    {91, Group::Distance, setIncremental<true>},
};

// Of the text behind a number's whole part: "G1.0" is G1, but G91.1 is another code than G91.
bool startsWithFraction(std::string_view text) {
    if (!text.starts_with('.'))
        return false;
    // Looks past the zeros: ".01" stops at the 1 and is a fraction, ".0X5" stops at the X and is
    // not.
    const std::size_t place = text.find_first_not_of('0', 1);
    return place != std::string_view::npos && text[place] >= '1' && text[place] <= '9';
}

int readGWords(Reader& reader, Line& line) {
    unsigned groupsSeen = 0;
    bool groupRepeated = false;
    for (std::string_view rest = line.words; skipPast(rest, 'G');) {
        const std::optional<int> number = takeInteger(rest);
        if (!number)
            return missingWordMeaning();
        if (startsWithFraction(rest))
            return refuse(reader, "A G code with a fraction is not supported.", kErrNotSupported);
        if (!skipZeroFraction(rest) || !endsWord(rest))
            return missingWordMeaning();
        const GCode* known = std::ranges::find(kGCodes, *number, &GCode::number);
        if (known == std::end(kGCodes)) {
            blkPrintf("G-CODE: Preparatory command 'G%d' is not supported.\n", *number);
            return kErrNotSupported;
        }
        if (const int code = known->apply(reader, line); isError(code))
            return code;
        // One bit for each group. G90 G91 meets bit 5 twice and brings the warning after the loop;
        // both codes have been applied in their order by then, so G91 holds.
        const unsigned group = 1U << static_cast<unsigned>(known->group);
        groupRepeated |= (groupsSeen & group) != 0;
        groupsSeen |= group;
    }
    if (groupRepeated)
        blkPrintf("G-CODE: Warning - more than one G instruction from same instruction group were found!\n");
    return kOk;
}

// Coordinates

// Three letters for the components of a point.
int readPoint(const Reader& reader, const Line& line, std::string_view letters, double unit, bool relative,
              Vector3& point, bool& given) {
    for (double* component : {&point.x, &point.y, &point.z}) {
        std::optional<double> value;
        if (const int code = gcodeScanWord(line.words, letters.front(), value); isError(code))
            return code;
        letters.remove_prefix(1);
        if (!value)
            continue;
        // Is set but not cleared, so the calls for XYZ and ABC can gather their result in the same
        // flag.
        given = true;
        *component = (relative ? *component : 0) + *value * unit;
        // A finite word can still overflow, through the inch factor or through the sum in
        // incremental mode.
        if (!std::isfinite(*component))
            return refuse(reader, "A coordinate is too large.");
    }
    return kOk;
}

int readCoordinates(Reader& reader, Line& line) {
    NcRecord& modal = reader.modal;
    const double unit = inMillimetres(reader, 1);
    bool hasCentre = false;  // which alone makes no motion
    // I, J and K count from the start of the motion, which modal.end holds only until X, Y and Z
    // are read. From X10, "G2 X20 I5" gives a centre at 15 and an end at 20.
    modal.centre = modal.end;
    int code = readPoint(reader, line, "IJK", unit, true, modal.centre, hasCentre);
    if (!isError(code))
        code = readPoint(reader, line, "XYZ", unit, reader.incremental, modal.end, line.moves);
    // The unit is 1 because the rotary values are no lengths: G20 must not scale them.
    if (!isError(code))
        code = readPoint(reader, line, "ABC", 1, reader.incremental, modal.rotary, line.moves);
    // A line makes one record at most, so it cannot both dwell and move. I, J and K pass, since
    // they do not set moves.
    if (!isError(code) && line.moves && line.dwellSteps > 0)
        code = refuse(reader, "G4 takes no coordinates.");
    return code;
}

// M words

int openProgram(Reader& reader, const ReturnPoint& point) {
    // Must stay in step with the open file, because callSubprogram saves it as the program to
    // return to.
    reader.program = point.program;
    return gcodeOpenProgram(reader.file, reader.folder, point.program, point.position);
}

int callSubprogram(Reader& reader, const Line& line) {
    int program = 0;
    if (const int code = readRequiredP(reader, line, program); isError(code))
        return code;
    if (reader.callDepth == reader.callStack.size())
        return refuse(reader, "Subprograms are nested too deeply.");
    if (++reader.callsWithoutRecord > kMostCallsWithoutRecord)
        return refuse(reader, "Too many subprogram calls without a motion.");
    // readLine has already moved the position behind the calling line, so the return goes on with
    // the line after it. The depth was checked above, as the array has no check of its own.
    reader.callStack[reader.callDepth++] = {reader.program, reader.file.position};
    // Only the file changes here. The later stages still finish the calling line, so its motion
    // enters programFifo before the subprogram's records.
    return openProgram(reader, {program, 0});
}

int returnToCaller(Reader& reader) {
    // The file is opened anew at the saved position. The depth falls first: at depth 1 the entry
    // used is 0.
    if (reader.callDepth > 0)
        return openProgram(reader, reader.callStack[--reader.callDepth]);
    blkPrintf("G-CODE: Syntax error! Missing subprogram calling word M98 P**** .\n");
    return kErrProgramSyntax;
}

template <class Action>
int forEachMCode(const Line& line, Action action) {
    for (std::string_view rest = line.words; skipPast(rest, 'M');) {
        const std::optional<int> number = takeWholeNumber(rest);
        if (const int code = number ? action(*number) : missingWordMeaning(); isError(code))
            return code;
    }
    return kOk;
}

// Spindle and flood coolant must run before the tool cuts.
int readMCodesBeforeMotion(Reader& reader, Line& line) {
    const int code = forEachMCode(line, [&](int number) {
        // Other codes are passed over in silence, because the second pass deals with them and
        // reports the unexpected ones.
        const bool early = number == kSpindleClockwise || number == kSpindleCounterclockwise || number == kFloodOn;
        return early ? pushMCode(reader.mCodeFifo, number) : kOk;
    });
    // The mark is left out for a line without a record, so the codes of a lone M8 wait for the
    // next record. In "X10 M9" the mark comes before the 9, which puts the 9 among the codes of
    // the following record.
    return !isError(code) && line.makesRecord() ? pushMCode(reader.mCodeFifo, kEndOfCodes) : code;
}

int readMCodesAfterMotion(Reader& reader, Line& line) {
    return forEachMCode(line, [&](int number) {
        // M30 is only passed on in the queue; reading goes on until a file ends.
        if ((number >= 0 && number <= kCoolantOff) || number == kProgramEnd)
            return pushMCode(reader.mCodeFifo, number);
        if (number == kCall)
            return callSubprogram(reader, line);
        if (number == kReturn)
            return returnToCaller(reader);
        blkPrintf("G-CODE: Unexpected M-command (code %i)\n", number);
        return kOk;
    });
}

// The other words

int readSpindleSpeed(Reader& reader, Line& line) {
    return readModalNumber(line, 'S', reader.modal.spindleSpeed);
}

int readFeed(Reader& reader, Line& line) {
    std::optional<double> perMinute;
    const int code = gcodeScanWord(line.words, 'F', perMinute);
    if (isError(code) || !perMinute)
        return code;
    // F600 becomes 10 mm/s; after G20, F60 becomes 60 * 25.4 / 60 = 25.4 mm/s.
    reader.modal.feed = inMillimetres(reader, *perMinute) / kSecondsPerMinute;
    return kOk;
}

int readTool(Reader& reader, Line& line) {
    return readModalNumber(line, 'T', reader.modal.tool);
}

int readLineNumber(Reader& reader, Line& line) {
    const int code = readModalNumber(line, 'N', reader.modal.lineNumber);
    // A line without N passes and keeps the modal number, so its record carries that of an earlier
    // line.
    if (isError(code) || line.words.starts_with('N') || line.words.find('N') == std::string_view::npos)
        return code;
    blkPrintf("G-CODE: Line number have to be first word in program block!\n");
    return kErrProgramSyntax;
}

int makeRecord(Reader& reader, Line& line) {
    if (!line.makesRecord())
        return kOk;
    // A copy, so that Dwell marks this record alone: after G1 and then G4 P100, a line with only
    // X5 is still a straight motion.
    NcRecord record = reader.modal;
    record.dwellSteps = line.dwellSteps;
    if (line.dwellSteps > 0) {
        record.type = RecordType::Dwell;
    } else if (record.type != RecordType::Rapid && record.feed == 0) {
        blkPrintf("G-CODE: Syntax error! Feed rate (F) is not defined!\n");
        return kErrProgramSyntax;
    }
    // There is room: readAhead parses a line only while fewer than kRecordsAhead records wait, and
    // a line adds one at most, which stays below the queue's capacity of 16.
    reader.programFifo.push(record);
    reader.callsWithoutRecord = 0;
    return kOk;
}

int parseBlock(Reader& reader) {
    Line line{reader.block.words};
    // The order matters. G words settle units, distance mode and dwell before the coordinates use
    // them; the coordinates settle whether there is a record, which the first M pass must know;
    // and makeRecord comes last, to copy what S, F, T and N have changed.
    for (const auto stage : {readGWords, readCoordinates, readMCodesBeforeMotion, readMCodesAfterMotion,
                             readSpindleSpeed, readFeed, readTool, readLineNumber, makeRecord}) {
        if (const int code = stage(reader, line); isError(code))
            return code;
    }
    return kOk;
}

}  // namespace

int pushMCode(MCodeQueue& queue, int code) {
    // Queue::push does not look at the room itself: in a full queue it would overwrite the oldest
    // code and count one too many.
    if (queue.room() == 0) {
        blkPrintf("G-CODE: Too many M codes wait for their motion.\n");
        return kErrProgramSyntax;
    }
    queue.push(code);
    return kOk;
}

int startReading(Reader& reader, std::string folder, int program, double step) {
    // The folder comes by value, so it outlives this reset even if the caller passed the reader's
    // own.
    reader = {};
    reader.folder = std::move(folder);
    reader.step = step;
    // The first motion starts at the program's origin, wherever the axes stand.
    reader.programFifo.push({});
    return openProgram(reader, {program, 0});
}

int readAhead(Reader& reader, bool blockDelete) {
    int code = kOk;
    while (!isError(code) && !hasEnded(reader) && reader.programFifo.size() < kRecordsAhead) {
        std::string_view line;
        // At the end of the file this closes it and gives an empty line, and hasEnded then stops
        // the loop. After a line with M98 or M99 the next call reads from the other file.
        code = readLine(reader.file, line);
        if (!isError(code))
            code = prepareBlock(reader.block, line, blockDelete);
        if (!isError(code) && !reader.block.words.empty())
            code = parseBlock(reader);
    }
    return code;
}

}  // namespace qor::gcode
