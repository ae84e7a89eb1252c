// para: publishes its matrix parameter as an array signal, or writes an incoming array into that parameter.
#include <algorithm>
#include <vector>

#include "blocks/param/hostParam.hpp"
#include "blocks/param/matrix.hpp"
#include "simulink/h/array.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

// Each step either shows the matrix parameter or stores an incoming matrix into it. With `show`
// set, the parameter is copied into the work record's array and published from there. Otherwise a
// readable array signal at the input becomes matrix text, is written to the parameter of the
// enclosing mask and is passed on as the output; without one the output is 0. The held flag in the
// work record decides whether the stored matrix takes the input's shape or keeps its own.
enum class Param { UseInputSize, Matrix };
enum class In { Array, Show, Count };
enum class Out { Y, Count };

constexpr ParamDecl kParams[] = {{"useInputSize"}, {"apar", ParamKind::Array}};

constexpr int kCapacity = 1000;

struct Work {
    ArrayRecord<kCapacity> array{.count = kCapacity};
    double usesInputSize = 0;  // as last finite
};

void publishMatrix(SimStruct* S) {
    ArrayRecord<kCapacity>& array = workOf<Work>(S).array;
    const std::span<const double> matrix = paramArray(S, Param::Matrix);
    // Bounds the copy by the room in the record; elements of a larger matrix beyond it are not
    // published.
    const std::size_t count = std::min(matrix.size(), array.data.size());
    std::copy_n(matrix.begin(), count, array.data.begin());
    array.count = static_cast<double>(count);
    array.rows = paramRows(S, Param::Matrix);
    setOutput(S, Out::Y, arraySignal(array));
}

// The matrix keeps its shape, and those elements that the input is too short for.
std::string textInOwnShape(SimStruct* S, std::span<const double> incoming) {
    const std::span<const double> matrix = paramArray(S, Param::Matrix);
    std::vector<double> values(matrix.begin(), matrix.end());
    // With 1, 2, 3, 4 in the parameter, an input of 9, 8 gives 9, 8, 3, 4; an input of six
    // elements loses its last two.
    std::copy_n(incoming.begin(), std::min(incoming.size(), values.size()), values.begin());
    return matrixTextFromArray(values, paramRows(S, Param::Matrix));
}

// The dialog belongs to the masked subsystem around the S-function.
void storeMatrix(SimStruct* S, const ArrayView& incoming) {
    const std::string_view path = ssGetPath(S);
    // Cutting at the last slash turns model/sub/block into model/sub, the mask that owns the
    // parameter.
    const Target own{std::string(path.substr(0, path.rfind('/'))), "apar"};
    double& held = workOf<Work>(S).usesInputSize;
    held = heldValue(param(S, Param::UseInputSize), held);
    const bool usesInputSize = held != 0;
    writeParam(
        own, usesInputSize ? matrixTextFromArray(incoming.values, incoming.rows) : textInOwnShape(S, incoming.values));
}

void mdlOutputs(SimStruct* S) {
    // Showing comes first, so a step that publishes the parameter never overwrites it.
    if (inputIsSet(S, In::Show)) {
        publishMatrix(S);
    } else if (const std::optional<ArrayView> incoming = readArraySignal(input(S, In::Array))) {
        storeMatrix(S, *incoming);
        // The incoming signal itself is passed on, so its size can differ from that of the matrix
        // just stored.
        setOutput(S, Out::Y, input(S, In::Array));
    } else {
        setOutput(S, Out::Y, 0);
    }
}

void mdlInitializeConditions(SimStruct* S) {
    publishArray(workOf<Work>(S).array, S);
}

constexpr InputDecl kInputNames[] = {{"array"}, {"show", kOption}};

constexpr const char* kOutputNames[] = {"y"};

}  // namespace

extern const BlockType kArrayParameter = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
