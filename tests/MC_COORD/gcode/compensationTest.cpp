// Cutter radius compensation, judged by the distance that the cutter keeps from the programmed contour.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <iomanip>
#include <numbers>
#include <random>
#include <sstream>

#include "tests/MC_COORD/gcode/programs.hpp"

namespace qor::test {
namespace {

using gcode::NcRecord;
using gcode::RecordType;
using Point = std::complex<double>;

constexpr double kPi = std::numbers::pi;
// The expected points below are worked out for this radius. The cases that select D2 and D3 expect
// radii of 1 and 0 instead.
constexpr double kRadius = 2;  // D1

Point xy(const Vector3& point) {
    return {point.x, point.y};
}

// A record as the group would run it.
struct Piece {
    // Start, end and centre are absolute points in the XY plane. Motion in Z is dropped, so a
    // plunge or a dwell becomes a piece of length 0.
    Point start;
    Point end;
    Point centre;
    // 1 for counterclockwise, -1 for clockwise. The centre means something only when this is not
    // 0.
    double sense;  // 0 for a line

    // The angle swept from the start to the point in the direction of travel, from 0 up to a full
    // turn. Counterclockwise about the origin from (1, 0) to (0, -1), arg gives -pi/2, which
    // becomes 3 pi/2. An end equal to the start gives 0, so a full circle would count as no sweep
    // at all.
    double angleTo(Point point) const {
        const double angle = sense * std::arg((point - centre) / (start - centre));
        return angle < 0 ? angle + 2 * kPi : angle;
    }

    Point at(double fraction) const {
        return sense == 0 ? start + fraction * (end - start)
                          : centre + (start - centre) * std::polar(1.0, sense * fraction * angleTo(end));
    }

    // For a line, the real part of the quotient is the fraction at which the perpendicular from
    // the point meets it: from 0 to 10, the point (3, 2) gives 0.3 and so a distance of 2. The
    // clamp makes the nearer end count beyond the line. A line of length 0 would divide by zero,
    // so the caller must remove those first.
    double distanceTo(Point point) const {
        if (sense == 0)
            return std::abs(point - at(std::clamp(std::real((point - start) / (end - start)), 0.0, 1.0)));
        // Within the sweep the nearest point lies on the same ray from the centre; outside it, one
        // of the two ends is nearest.
        if (angleTo(point) <= angleTo(end))
            return std::abs(std::abs(point - centre) - std::abs(start - centre));
        return std::min(std::abs(point - start), std::abs(point - end));
    }
};

// Records carry only their ends, so each piece starts where the one before it ended, and the first
// at the origin.
std::vector<Piece> piecesOf(const std::vector<NcRecord>& records) {
    std::vector<Piece> pieces;
    Point start;
    for (const NcRecord& record : records) {
        const double sense = record.type == RecordType::Counterclockwise ? 1 : -1;
        pieces.push_back({start, xy(record.end), xy(record.centre), gcode::isArc(record.type) ? sense : 0});
        start = xy(record.end);
    }
    return pieces;
}

// Writes a contour as a turtle walks it.
struct Turtle {
    // 17 significant digits bring a double back unchanged from its text, so the program describes
    // the same contour that the turtle walked.
    Turtle() { text << std::setprecision(17); }

    void go(double distance, double curvature) {
        if (curvature == 0) {
            place += distance * heading;
            text << "G1";
        } else {
            const Point toCentre = heading * Point(0, 1 / curvature);
            const Point turn = std::polar(1.0, distance * curvature);
            place += toCentre - toCentre * turn;
            heading *= turn;
            text << (curvature > 0 ? "G3 I" : "G2 I") << toCentre.real() << " J" << toCentre.imag();
        }
        text << " X" << place.real() << " Y" << place.imag() << "\n";
    }

    std::ostringstream text;
    Point place;
    // Of length 1, which multiplying by a polar of modulus 1 keeps.
    Point heading = 1;
};

TEST(Compensation, CutterKeepsItsRadiusAtEveryKindOfCorner) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> any(-1, 1);
    const auto pick = [&](std::vector<double> values) { return values[random() % values.size()]; };
    for (int trial = 0; trial < 400; ++trial) {
        Turtle turtle;
        turtle.heading = std::polar(1.0, pick({0, kPi / 2, kPi, kPi * any(random)}));
        const Point leftAtStart = turtle.heading * Point(0, 1);
        // The first move is the lead-in. The second goes straight on, so the lead-in must end
        // exactly beside their common point, which the first check after the run relies on.
        turtle.go(20, 0);
        turtle.go(20, 0);
        for (int corner = 0; corner < 2; ++corner) {
            // About every third corner has a Z move and a dwell between its two XY moves; the
            // compensation has to find the next XY move behind them.
            turtle.text << (random() % 3 == 0 ? "G1 Z" + std::to_string(corner) + "\nG4 P50\n" : "");
            // Corners are straight on, almost straight on or up to 1.5 radians to either side. On
            // the inside of the sharpest one between two lines, the path loses 2 * tan(0.75),
            // about 1.9, of a move's 20, so no trial should run into interference.
            turtle.heading *= std::polar(1.0, pick({0, 5e-5, -2e-4, 2e-4, 1.5 * any(random), 1.5 * any(random)}));
            turtle.go(20, pick({0, 0.03, -0.03, 0.04 * any(random)}));
        }
        const double side = pick({1, -1});
        const std::string text = (side > 0 ? "F60 G41 D1\n" : "F60 G42 D1\n") + turtle.text.str();
        SCOPED_TRACE(text);
        // The same program without G41 or G42 gives the contour to measure against.
        std::vector<Piece> contour = piecesOf(interpret({"F60\n" + turtle.text.str()}).records);
        std::erase_if(contour, [](const Piece& piece) { return piece.start == piece.end; });
        const Outcome outcome = interpret({text});
        ASSERT_EQ(outcome.code, kOk) << outcome.console;

        const std::vector<Piece> path = piecesOf(outcome.records);
        EXPECT_LT(std::abs(path.front().end - contour.front().end - side * kRadius * leftAtStart), 1e-9);
        EXPECT_LT(std::abs(path.back().end - turtle.place - side * kRadius * turtle.heading * Point(0, 1)), 1e-9);
        // The lead-in, piece 0, is still approaching the contour and keeps no fixed distance from
        // it.
        for (size_t i = 1; i < path.size(); ++i) {
            // For an arc this holds only if its start and end are equally far from its centre.
            ASSERT_LT(std::abs(path[i].at(1) - path[i].end), 1e-7) << i;
            for (const double fraction : {0.0, 0.01, 0.3, 0.5, 0.8, 0.99}) {
                double clearance = 1e9;
                for (const Piece& piece : contour)
                    clearance = std::min(clearance, piece.distanceTo(path[i].at(fraction)));
                // The nearest contour piece decides: a smaller clearance would gouge the contour,
                // a larger one would leave material standing.
                ASSERT_NEAR(clearance, kRadius, 1e-7) << i;
            }
        }
    }
}

TEST(Compensation, SpecialCornersEndWhereTheyShould) {
    const struct {
        const char* why;
        std::string text;
        // The XY end of every record, including those that shrink to a point. In "lead-in cut
        // short" the second move goes up along x = 10, its path lies 2 to the left at x = 8, and
        // so the lead-in ends at (8, 0). In "full circle cut short" the path circle has radius 8
        // about (10, 10) and meets x = 8 at y = 10 - sqrt(64 - 4).
        std::vector<Point> ends;
    } cases[] = {
        {"lead-in cut short", "G41 X10\nY10", {{8, 0}, {8, 10}}},
        {"lead-in extended", "G42 X10\nY10", {{12, 0}, {12, 10}}},
        {"lead-in meets the path before its start", "G41 X10 Y10\nX20", {{12, 12}, {20, 12}}},
        {"lead-in meets it beyond its end", "G41 X10 Y1\nX15", {{10, 3}, {15, 3}}},
        {"lead-in meets it behind the cutter", "G42 X10 Y1\nX20", {{10, -1}, {20, -1}}},
        {"lead-in onto an arc", "G41 X10\nG2 X30 I10", {{8, 0}, {32, 0}}},
        {"lead-in along an arc", "G41 G3 X10 Y10 J10\nG1 Y30", {{8, 4}, {8, 30}}},
        {"lead-in after a plunge", "G41 Z-1\nX10\nY10", {{0, 0}, {8, 0}, {8, 10}}},
        {"lead-out", "G41 X10\nY10\nZ5\nG40 X0", {{8, 0}, {8, 10}, {8, 10}, {0, 10}}},
        {"second contour",
         "G41 X10\nY10\nG40 X0\nG41 D1 Z1\nX-10\nY0",
         {{8, 0}, {8, 10}, {0, 10}, {0, 10}, {-8, 10}, {-8, 0}}},
        {"reversal", "G41 X10\nX20\nX10", {{10, 2}, {20, 2}, {20, -2}, {10, -2}}},
        {"cusp on the outside", "G41 X10\nX20\nG3 X10 Y-10 J-10", {{10, 2}, {20, 2}, {20, -2}, {12, -10}}},
        {"cusp on the inside", "G42 X10\nX20\nG3 X10 Y-10 J-10", {{10, -2}, {20 - std::sqrt(80), -2}, {8, -10}}},
        {"other radius", "G41 X10\nX20\nG41 D2 Y10", {{10, 2}, {19, 2}, {19, 10}}},
        {"radius 0", "G41 D3 X10\nX20\nY-10", {{10, 0}, {20, 0}, {20, -10}}},
        {"slot as wide as the cutter", "G41 X10\nX20\nY4\nX10", {{10, 2}, {18, 2}, {18, 2}, {10, 2}}},
        {"increments that do not add up",
         "G41 X10\nG91 X0.1\nX0.2\nG90 X10.3 Z1",
         {{10, 2}, {10.1, 2}, {10.3, 2}, {10.3, 2}}},
        {"full circle", "G41 X10\nG3 X10 J10\nG1 X20", {{10, 2}, {10, 18}, {10, 2}, {20, 2}}},
        {"a hair more than a full circle",
         "G42 X10\nG3 X10 J10\nG1 X20 Y1e-4",
         {{10, -2}, {10, 22}, {10.00002, -2}, {20.00002, -1.9999}}},
        {"full circle cut short", "G41 X10\nG3 X10 J10\nG1 Y9", {{10, 2}, {8, 10 - std::sqrt(60)}, {8, 9}}},
        {"two arcs",
         "G41 X10\nG3 X20 Y10 J10\nG3 X10 Y0 J-10",
         {{10, 2}, {15 + std::sqrt(7), 5 + std::sqrt(7)}, {12, 0}}},
    };
    for (const auto& [why, text, ends] : cases) {
        SCOPED_TRACE(why);
        // Switching compensation on and off again without a motion must add no record, or the
        // counts below would differ. A text that starts with "G41 D" selects its own radius; the
        // others get D1.
        const Outcome outcome = interpret({"G41 D1\nG40 G1 F60\n" + (text.starts_with("G41 D") ? text : "D1 " + text)});
        EXPECT_EQ(outcome.code, kOk) << outcome.console;
        ASSERT_EQ(outcome.records.size(), ends.size()) << outcome.console;
        // The tolerance has to stay far below the 0.00002 by which the nearly full circle shifts
        // its ends.
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_LT(std::abs(xy(outcome.records[i].end) - ends[i]), 1e-8) << outcome.console;
    }
}

TEST(Compensation, CornerArcGoesRoundTheShiftedCorner) {
    const Outcome outcome = interpret({"G55 G43 H2\nG42 D1 G1 F60 X10\nN7 X20 Z1 M9\nY10"});
    ASSERT_EQ(outcome.records.size(), 4U);
    // Record 2 is the arc inserted at the outside corner; it bears the number of the block whose
    // end it rounds.
    EXPECT_EQ(outcome.records[2].lineNumber, 7);
    EXPECT_EQ(outcome.mCodes, (std::vector{-1, -1, -1, 9, -1}));
    // G55 and G43 together shift the programmed corner (20, 0, 1) by (10, 20, 35), which gives the
    // centre (30, 20, 36). The arc ends 2 to the right of the upward move that follows, at x = 32.
    EXPECT_NE(outcome.console.find("[mov 5.000000][x 32.000000][y 20.000000][z 36.000000] "
                                   "[i 30.000000][j 20.000000][k 36.000000][cutoff 0.000000]\n"),
              std::string::npos);
}

TEST(Compensation, InterferenceStopsBeforeTheRecordThatWouldGouge) {
    const std::string narrow =
        "(#-1000) Cutter radius interference! Tool radius is larger then internal corner radius! (N9)\n";
    const std::string leadIn = "(#-1000) Cutter radius interference! Incorrect lead-in motion. (N9)\n";
    const struct {
        std::string text;
        // Negative for an error that ends the run, positive for a warning after which records
        // still come out.
        int code;
        // How many records came out before the stop. In the slot 3 wide, X10 and X20 do, but Y3 is
        // held back, because its end depends on the move N9 that does not fit. Six records without
        // XY motion between two moves are accepted (2 + 6 = 8 records); eight are refused.
        size_t records;
        std::string message;
    } cases[] = {
        {"N9 X1\nY9", -1000, 0, leadIn},
        {"N9 X2\nX9", 1000, 2,
         "G-CODE WARNING: (#1000) Possisble cutter radius interference! No real lead-in motion found. (N9)\n"},
        {"N9 G2 X10 Y10 I10\nG1 X20", -1000, 0, leadIn},
        {"X10\nX20\nN9 G3 X20 Y4 J2", -1000, 1, narrow},
        {"X10\nX20\nY3\nN9 X10", -1000, 2, narrow},
        {"X10\nX20\nN9 G42 X30", -1000, 1, narrow},
        {"X10\n" + repeated("Z1\nG4 P50\n", 3) + "X20", 0, 8, "[mov"},
        {"X10\n" + repeated("Z1\nG4 P50\n", 4) + "X20", -1000, 0, "without XY motion"},
    };
    for (const auto& [text, code, records, message] : cases) {
        SCOPED_TRACE(text);
        const Outcome outcome = interpret({"G41 D1 G1 F60\n" + text});
        EXPECT_EQ(outcome.code, code);
        EXPECT_EQ(outcome.records.size(), records);
        // Messages are compared letter for letter, so a new wording in the interpreter needs the
        // same change here.
        EXPECT_NE(outcome.console.find(message), std::string::npos) << outcome.console;
    }
}

}  // namespace
}  // namespace qor::test
