// Cutter radius compensation works on X and Y in program coordinates; work offset and tool length are added last.
#include "blocks/MC_COORD/gcode/compensation.hpp"

#include <algorithm>

#include "blocks/MC_COORD/gcode/contour.hpp"
#include "blocks/MC_COORD/gcode/trace.hpp"
#include "blocks/MC_COORD/geometry/rotation.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::gcode {
namespace {

// Turns programmed records into the ones that compensatedFifo hands to the machine. prepareRecords
// alternates between reading and gcodeCompensate, which takes the record at kCurrent, with its
// predecessor giving the start point, and decides in a Pass where the cutter's centre goes. passOn
// then writes that Pass out as one to three shifted records, moves the M codes along and pops
// programFifo, so the current record becomes the previous one. Compensation carries the cutter's
// position, the engagement and the entry place from one record to the next, so records must be
// handled strictly in order.
constexpr std::size_t kMostRecordsOfOneLine = 3;  // two halves of a circle and a corner arc
constexpr double kNoMotion = 1e-9;                // millimetres; increments do not add up exactly

// Places in programFifo.
constexpr std::size_t kPrevious = 0;
// Nothing can be passed on until two records are queued: a record stores its end but not its
// start, which is the end of the one at kPrevious.
constexpr std::size_t kCurrent = 1;

// The group sees only an arc's ends, and within this angle cannot be trusted to tell nothing from a full turn.
constexpr double kUncertainSweep = 1e-5;

// What the cutter's centre does for one record, in the program's XY plane.
struct Pass {
    // Differs from the programmed type when fitArc turns a vanishing arc into a line.
    RecordType type;
    Vector3 end;
    bool isFullCircle = false;
    // Set at an outside corner, where the cutter rolls on from `end` to the start of the next
    // path.
    std::optional<Vector3> cornerArcEnd = {};
};

Vector3 inPlane(const Vector3& point) {
    return {point.x, point.y, 0};
}

Vector3 atHeight(const Vector3& point, double z) {
    return {point.x, point.y, z};
}

bool hasXyMotion(const NcRecord& previous, const NcRecord& record) {
    // An arc counts even when its ends coincide, because that is a full circle.
    return isArc(record.type) || std::abs(record.end.x - previous.end.x) > kNoMotion ||
           std::abs(record.end.y - previous.end.y) > kNoMotion;
}

Element elementOf(const NcRecord& previous, const NcRecord& record) {
    // Heights are dropped because the contour geometry works at z = 0; passOn puts them back.
    if (!isArc(record.type))
        return lineElement(inPlane(previous.end), inPlane(record.end));
    return arcElement(inPlane(previous.end), inPlane(record.end), inPlane(record.centre),
                      record.type == RecordType::Counterclockwise ? 1 : -1);
}

// Tables

// Entries count from 1.
int lookUp(std::span<const double> table, int entry, const char* name, double& value) {
    // A NaN or infinite entry is refused just like one past the end of the table, so neither
    // reaches a coordinate.
    if (static_cast<std::size_t>(entry) <= table.size() && std::isfinite(table[entry - 1])) {
        value = table[entry - 1];
        return kOk;
    }
    blkPrintf("G-CODE: The table of %s has no usable value %i.\n", name, entry);
    return kErrInvalidParameter;
}

int cutterOffset(const Tables& tables, const NcRecord& record, double& offset) {
    if (const int code = lookUp(tables.cutterRadii, record.radiusNumber, "cutter radii", offset); isError(code))
        return code;
    // Must come before the sign is applied below, since from there on a negative offset means the
    // right side of the path. Callers make sure that the side is not Off.
    if (offset < 0) {
        blkPrintf("G-CODE: Cutter radius %i is negative.\n", record.radiusNumber);
        return kErrInvalidParameter;
    }
    offset = record.side == CutterSide::Left ? offset : -offset;
    return kOk;
}

// From program to product coordinates.
int shiftOf(const Tables& tables, const NcRecord& record, Vector3& shift) {
    // Three entries per work offset: workOffset 1 starts from 3, and the increments read entries
    // 4, 5 and 6 as x, y and z.
    int entry = 3 * record.workOffset;
    for (double* component : {&shift.x, &shift.y, &shift.z}) {
        if (const int code = lookUp(tables.workOffsets, ++entry, "work offsets", *component); isError(code))
            return code;
    }
    if (record.lengthMode == LengthMode::Off)
        return kOk;
    double toolLength = 0;
    const int code = lookUp(tables.toolLengths, record.lengthNumber, "tool lengths", toolLength);
    shift.z += record.lengthMode == LengthMode::Add ? toolLength : -toolLength;
    return code;
}

// Cutter radius

int badLeadIn(const NcRecord& record) {
    blkPrintf("G-CODE: (#%i) Cutter radius interference! Incorrect lead-in motion. (N%i)\n", kErrInterference,
              record.lineNumber);
    return kErrInterference;
}

int tooNarrow(const NcRecord& record) {
    blkPrintf("G-CODE: (#%i) Cutter radius interference! Tool radius is larger then internal corner radius! (N%i)\n",
              kErrInterference, record.lineNumber);
    return kErrInterference;
}

int cannotLookAhead(const NcRecord& record) {
    blkPrintf("G-CODE: (#%i) Too many blocks without XY motion under cutter radius compensation. (N%i)\n",
              kErrInterference, record.lineNumber);
    return kErrInterference;
}

int checkLeadIn(const Element& programmed, double offset, const NcRecord& record) {
    // The straight distance between the ends, also for an arc. With a radius of 5, a lead-in of 3
    // is refused, one of exactly 5 passes with a warning, and one of 6 passes silently.
    const double distance = length(programmed.end - programmed.start);
    if (std::abs(offset) > distance)
        return badLeadIn(record);
    if (std::abs(offset) < distance)
        return kOk;
    blkPrintf("G-CODE WARNING: (#%i) Possisble cutter radius interference! No real lead-in motion found. (N%i)\n",
              kWarnShortLeadIn, record.lineNumber);
    return kWarnShortLeadIn;
}

// The first record behind the current one that moves in XY or ends the compensation. Null if none has been read.
const NcRecord* findNext(const RecordQueue& records) {
    // Each record is compared with its direct predecessor. Those skipped have no XY motion, so the
    // current record's end also serves as the start of the one found.
    for (std::size_t place = kCurrent + 1; place < records.size(); ++place) {
        if (records[place].side == CutterSide::Off || hasXyMotion(records[place - 1], records[place]))
            return &records[place];
    }
    return nullptr;
}

// Corners may leave next to nothing of an arc, or a little more than a full turn.
void fitArc(const Element& path, double travel, Pass& pass) {
    // The travel is what the corners leave of the path. It can be slightly negative, as crossings
    // are accepted with some slack, and the arc then becomes a line too. On a radius of 10, less
    // than 0.0001 of travel is a line.
    const double sweep = travel / path.radius;
    if (sweep < kUncertainSweep)
        pass.type = RecordType::Line;
    pass.isFullCircle = sweep > kFullTurn - kUncertainSweep;
}

// For a record with XY motion under G41 or G42. Without a next record the cutter ends square to the element's end.
int gcodeCompensateRecord(Compensation& compensation, const Tables& tables, const NcRecord& previous,
                          const NcRecord& record, const NcRecord* next, Pass& pass) {
    // The first record with XY motion after compensation is switched on is the lead-in: it runs
    // along the programmed element itself and only its end is adapted to the next path.
    const bool isLeadIn = !compensation.isEngaged;
    const Element programmed = elementOf(previous, record);
    double offset = 0;
    int status = cutterOffset(tables, record, offset);
    if (!isError(status) && isLeadIn)
        status = checkLeadIn(programmed, offset, record);
    if (isError(status))
        return status;
    const std::optional<Cut> cut = cutAlong(programmed, isLeadIn ? 0 : offset);
    if (!cut)
        return isLeadIn ? badLeadIn(record) : tooNarrow(record);

    const double entered = isLeadIn ? 0 : compensation.entryPlace;
    // The default corner is the end of the own path with an entry place of 0. It stands when no
    // record follows or the next one switches compensation off.
    std::optional<Corner> corner = Corner{cut->path.end, cut->path.length};
    if (next != nullptr && next->side != CutterSide::Off) {
        // Looked up separately, since the next record may name another radius or the other side.
        double nextOffset = 0;
        if (const int code = cutterOffset(tables, *next, nextOffset); isError(code))
            return code;
        const std::optional<Cut> nextCut = cutAlong(elementOf(record, *next), nextOffset);
        if (!nextCut)
            return tooNarrow(*next);
        // Example with radius 2 on the left, from (0,0) to (10,0) and on to (10,10): the paths y =
        // 2 and x = 8 cross at (8,2). The cutter leaves the first at place 8 and enters the
        // second, which starts at (8,0), at place 2. On the right the corner is outside: the path
        // ends at (10,-2) and an arc leads to (12,0).
        corner = isLeadIn ? leadIn(programmed, *nextCut) : cornerBetween(*cut, entered, *nextCut);
        if (!corner)
            return isLeadIn ? badLeadIn(record) : tooNarrow(*next);
        if (corner->hasArc)
            pass.cornerArcEnd = nextCut->path.start;
    }
    pass.end = corner->exit;
    if (isArc(record.type))
        fitArc(cut->path, corner->exitPlace - entered, pass);
    // The state changes only after the last error return, so a failed record leaves it as it was.
    // The entry place becomes `entered` for the next record with XY motion.
    compensation.isEngaged = true;
    compensation.entryPlace = corner->entryPlace;
    return status;
}

// Passing records on

NcRecord firstHalf(const NcRecord& previous, const Vector3& start, NcRecord circle) {
    // The point opposite the start, halfway in height: from (10,0) round (0,0), with z going from
    // 0 to -4, the half ends at (-10,0) and z = -2. The unchanged record then serves as the second
    // half.
    circle.end = atHeight(2 * circle.centre - start, (previous.end.z + circle.end.z) / 2);
    circle.rotary = (previous.rotary + circle.rotary) / 2;
    return circle;
}

// The cutter rolls round the programmed corner, on its outside.
NcRecord cornerArc(NcRecord record, const Vector3& end) {
    // An outside corner with the cutter on the left is a turn to the right, hence clockwise. The
    // programmed corner, still in record.end, must become the centre before the end is
    // overwritten.
    record.type = record.side == CutterSide::Left ? RecordType::Clockwise : RecordType::Counterclockwise;
    record.centre = record.end;
    record.end = atHeight(end, record.end.z);
    record.side = CutterSide::Off;
    return record;
}

int moveMCodes(MCodeQueue& from, MCodeQueue& to, std::size_t records) {
    int code = kOk;
    while (!isError(code) && !from.empty()) {
        const int number = from.pop();
        // The marker closes the codes of one line and is not copied here; the loop below writes it
        // again.
        if (number == kEndOfCodes)
            break;
        code = pushMCode(to, number);
    }
    // One marker for each record written, because the feed reads up to one marker per record. The
    // line's codes thus act with the first record, and a second half or corner arc gets an empty
    // group.
    for (; !isError(code) && records > 0; --records)
        code = pushMCode(to, kEndOfCodes);
    return code;
}

bool isFinite(const Vector3& point) {
    return allFinite(point.x, point.y, point.z);
}

int passOn(Reader& reader, Compensation& compensation, const Tables& tables, const Pass& pass) {
    const NcRecord& record = reader.programFifo[kCurrent];
    Vector3 shift;
    if (const int code = shiftOf(tables, record, shift); isError(code))
        return code;

    NcRecord motion = record;
    motion.type = pass.type;
    motion.end = atHeight(pass.end, record.end.z);
    std::array<NcRecord, kMostRecordsOfOneLine> storage;
    std::size_t count = 0;
    // An arc that ends where it starts does not tell the group its sense.
    if (pass.isFullCircle)
        storage[count++] = firstHalf(reader.programFifo[kPrevious], compensation.cutter, motion);
    storage[count++] = motion;
    if (pass.cornerArcEnd)
        storage[count++] = cornerArc(record, *pass.cornerArcEnd);

    const std::span records(storage.data(), count);
    // Works on copies and checks them all before anything is queued, so an overflowing coordinate
    // cannot leave half a line in compensatedFifo. The centre moves with the end, or the arc would
    // change its shape.
    for (NcRecord& shifted : records) {
        shifted.end = shifted.end + shift;
        shifted.centre = shifted.centre + shift;
        if (!isFinite(shifted.end) || !isFinite(shifted.centre) || !isFinite(shifted.rotary)) {
            blkPrintf("G-CODE: A coordinate is too large. (N%i)\n", record.lineNumber);
            return kErrProgramSyntax;
        }
    }
    if (const int code = moveMCodes(reader.mCodeFifo, compensation.compensatedMCodeFifo, count); isError(code))
        return code;
    for (const NcRecord& shifted : records) {
        compensation.compensatedFifo.push(shifted);
        traceRecord(shifted, pass.cornerArcEnd && &shifted == &records.back());
    }
    // Kept without the shift, since firstHalf and records without XY motion use it in program
    // coordinates.
    compensation.cutter = pass.cornerArcEnd.value_or(pass.end);
    // Comes last because `record` refers into this queue.
    reader.programFifo.pop();
    return kOk;
}

Pass asProgrammed(const NcRecord& previous, const NcRecord& record) {
    Pass pass{record.type, inPlane(record.end)};
    if (isArc(record.type)) {
        const Element arc = elementOf(previous, record);
        // The exact comparison holds because arcElement assigns this very product when the ends
        // meet.
        pass.isFullCircle = arc.length == kFullTurn * arc.radius;
    }
    return pass;
}

}  // namespace

int gcodeCompensate(Reader& reader, Compensation& compensation, const Tables& tables) {
    const RecordQueue& records = reader.programFifo;
    int status = kOk;
    // Room for the largest output of one line is required beforehand, as passOn does not check it
    // while pushing.
    while (records.size() > kCurrent && compensation.compensatedFifo.room() >= kMostRecordsOfOneLine) {
        const NcRecord& previous = records[kPrevious];
        const NcRecord& record = records[kCurrent];
        // Stands for a record without XY motion under compensation, such as a plain Z move: the
        // centre stays beside the contour instead of going to the programmed point.
        Pass pass{record.type, compensation.cutter};
        int code = kOk;
        if (record.side == CutterSide::Off) {
            pass = asProgrammed(previous, record);
            // The next XY motion under G41 or G42 is then a lead-in again.
            compensation.isEngaged = false;
        } else if (hasXyMotion(previous, record)) {
            const NcRecord* next = findNext(records);
            // With no next record there are three cases: a full look-ahead is an error, an
            // unfinished program waits for more lines, and an ended one is compensated without a
            // next record.
            if (!next && records.size() >= kRecordsAhead)
                return cannotLookAhead(record);
            if (!next && !hasEnded(reader))
                break;
            code = gcodeCompensateRecord(compensation, tables, previous, record, next, pass);
        }
        // Remembered so that later records that succeed in the same call do not hide the warning.
        if (code == kWarnShortLeadIn)
            status = code;
        if (!isError(code))
            code = passOn(reader, compensation, tables, pass);
        if (isError(code))
            return code;
    }
    return status;
}

Progress prepareRecords(Program& program, const Tables& tables, bool blockDelete) {
    auto& [reader, compensation] = program;
    int status = kOk;
    std::size_t passedOn = 0;
    // Passing records on pops programFifo, so another read may bring the lines that a corner was
    // waiting for. The loop ends once a round adds nothing to compensatedFifo.
    do {
        passedOn = compensation.compensatedFifo.size();
        if (const int code = readAhead(reader, blockDelete); isError(code))
            return {code, true};
        const int code = gcodeCompensate(reader, compensation, tables);
        if (isError(code))
            return {code, false};
        if (code == kWarnShortLeadIn)
            status = code;
    } while (compensation.compensatedFifo.size() > passedOn);
    return {status, false};
}

}  // namespace qor::gcode
