// One vector as one line of an exchange file. Knows neither the host nor the disk.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qor {

enum class LineFormat {
    Blanks = 1,      // 1.5 2
    Commas = 2,      //  1.5, 2
    Semicolons = 3,  //  1,5; 2
};

// Any other number acts as Blanks.
LineFormat lineFormatOf(int number);

// Six significant digits, and a line feed at the end.
std::string formatVectorLine(std::span<const double> values, LineFormat format);

// Reads into the first elements and leaves the others; values without room are passed over.
// Gives the rest of the line from the first value that cannot be read, or an empty text when all is well.
std::string_view parseVectorLine(std::string_view line, LineFormat format, std::span<double> values);

}  // namespace qor
