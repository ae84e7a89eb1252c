// Any text is a parameter's value. A matrix that parses is written and read back unchanged, and has all its elements.
#include <algorithm>
#include <cmath>

#include "blocks/param/matrix.hpp"
#include "fuzz/input.hpp"
#include "simulink/h/errors.hpp"

// Tries the text both as a string to edit and as a matrix to parse. First it replaces element 2 in
// place and looks it up again; then it parses the whole text, compares the element count with the
// lookup by index, and sends the values through text and back. A text that does not parse ends the
// run early, after the replacement check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    constexpr size_t kCapacity = 16;
    const std::string_view text = fuzz::textOf(data, size);
    if (const std::optional<std::string> replaced = matrixTextReplaceElement(text, 2, "7.5"))
        fuzz::require(matrixTextFindElement(*replaced, 2) == "7.5");

    const ParsedMatrix matrix = matrixTextParse(text, kCapacity);
    if (isError(matrix.code))
        return 0;
    const auto count = static_cast<int>(matrix.values.size());
    // Indexes count from zero: with 3 values, element 2 must be found and element 3 must not.
    fuzz::require(matrixTextFindElement(text, count - 1) && !matrixTextFindElement(text, count));

    const ParsedMatrix again = matrixTextParse(matrixTextFromArray(matrix.values, matrix.rows), kCapacity);
    // NaN differs from itself, so a plain comparison would reject a matrix that came back
    // unchanged.
    const auto isSame = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    fuzz::require(again.rows == matrix.rows && std::equal(again.values.begin(), again.values.end(),
                                                          matrix.values.begin(), matrix.values.end(), isSame));
    return 0;
}
