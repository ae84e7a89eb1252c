// Parameter values as get_param shows them and set_param takes them.
#pragma once

#include <matrix.h>

#include <memory>

#include "host/model.hpp"

namespace qor::host {

struct DestroyArray {
    void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using OwnedArray = std::unique_ptr<mxArray, DestroyArray>;

OwnedArray arrayOf(const ParamValue& value);

// A parameter array as a block is handed it: in pages of its own that are read-only, as the host's arrays are, so that
// a block that writes into one faults at once.
struct ReturnSealedArray {
    void operator()(mxArray* array) const;
};
using SealedArray = std::unique_ptr<mxArray, ReturnSealedArray>;

// Null for null.
SealedArray sealed(OwnedArray array);

std::string textOfArray(const mxArray* array, ParamValue::Kind kind);

// Null for a text that does not fit the kind.
OwnedArray arrayOfText(const std::string& text, ParamValue::Kind kind);

// The shortest text that reads back to the same double: also "nan", "inf" and "-inf".
void appendNumber(std::string& text, double value);

}  // namespace qor::host
