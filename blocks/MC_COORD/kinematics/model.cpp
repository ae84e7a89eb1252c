// The frame of a transform call: its checks, the joint memory, and the way in and out of the caller's arrays.
#include "blocks/MC_COORD/kinematics/model.hpp"

#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

// The order matters: the variant is compared before isValid, so a parameter set meant for a
// sibling model is refused as a wrong parameter, not judged by this model's geometry rules.
int checkCall(const Model& model, Parameters parameters, KinRequest request, bool arraysFit) {
    if (!arraysFit) {
        BLK_ASSERT(!model.refusesAloud);
        return kErrInvalidParameter;
    }
    // With variant 0 the first parameter is an ordinary dimension, such as kFiveBar's
    // motorDistance, and must not be compared.
    if (model.variant != 0 && toInt(parameters.front()) != model.variant)
        return kErrInvalidParameter;
    if (!model.isValid(parameters))
        return kErrInvalidKind;
    if (isMachineToAxes(request) || isAxesToMachine(request))
        return kOk;
    if (model.refusesAloud)
        blkAssertionFailed(__FILE__, __LINE__);
    else
        blkPrintf("unexpected MCC_KIN_xxx(%i)\n ", request);
    return kErrInternal;
}

// The array holds n values, then n rates, then n accelerations: with n = 3 the rate of coordinate
// 1 is values[4]. Blocks beyond the order are not read, and entries from n on stay 0, which lets
// the finiteness test run over the whole array.
Coordinates load(const double* values, int n, Order order) {
    Coordinates coordinates{};
    for (int i = 0; i < n; ++i)
        coordinates[i] = {values[i], order >= Order::Velocity ? values[n + i] : 0,
                          order >= Order::Acceleration ? values[2 * n + i] : 0};
    return coordinates;
}

void store(const Result& result, int n, Order order, double* values) {
    for (int i = 0; i < n; ++i) {
        values[i] = result.coordinates[i].value;
        if (order >= Order::Velocity)
            values[n + i] = result.coordinates[i].rate;
        // Forces form a fourth block, so at this order the caller's array needs room for 4 * n
        // doubles.
        if (order >= Order::Acceleration) {
            values[2 * n + i] = result.coordinates[i].acceleration;
            values[3 * n + i] = result.forces[i];
        }
    }
}

// Derivatives above the order are ignored because they may be NaN in a good position: a cable
// point in the anchors' plane has height 0, and sqrt then divides 0 by 0 for its rate.
bool isFinite(const Coordinates& coordinates, Order order) {
    return std::ranges::all_of(coordinates, [order](const Jet& jet) {
        return std::isfinite(jet.value) && (order < Order::Velocity || std::isfinite(jet.rate)) &&
               (order < Order::Acceleration || std::isfinite(jet.acceleration));
    });
}

bool isFinite(const Result& result, Order order) {
    return isFinite(result.coordinates, order) &&
           std::ranges::all_of(result.forces, [](double force) { return std::isfinite(force); });
}

void remember(const Coordinates& axes, Memory& memory) {
    std::ranges::transform(axes, memory.axes.begin(), &Jet::value);
}

}  // namespace

int transform(const Model& model, Parameters parameters, Memory& memory, KinRequest request, int nCoords, int nAxes,
              const double* in, double* out) {
    const bool arraysFit = nCoords == model.n && nAxes == model.n && in != nullptr && out != nullptr;
    if (const int code = checkCall(model, parameters, request, arraysFit); isError(code))
        return code;

    const Order order = orderOf(request);
    const Coordinates given = load(in, model.n, order);
    if (!isFinite(given, order))
        return kErrNotReachable;
    // Done after the finiteness test, since a NaN kept here would spoil later nearestTurn calls,
    // and before the conversion, so the axes are remembered even if that fails.
    if (isAxesToMachine(request))
        remember(given, memory);

    // Conversions write here, so a failure halfway leaves the caller's array untouched.
    Result result;
    Conversion* convert = isAxesToMachine(request) ? model.toMachine : model.toAxes;
    if (const int code = convert(parameters, order, memory, given, result); isError(code))
        return code;
    if (!isFinite(result, order))
        return kErrNotReachable;

    // A bare position is a target that may never be driven to; a position with derivatives is a set-point.
    if (isMachineToAxes(request) && order >= Order::Velocity)
        remember(result.coordinates, memory);
    store(result, model.n, order, out);
    return kOk;
}

}  // namespace qor::kin
