// TestSwitch: a switch on the way of an axis. It is active while the position lies between From and To.
#include "simulink/h/blkmacrs.hpp"

namespace qor {
namespace {

enum class In { Position, From, To, Count };
enum class Out { Active, Count };

void mdlOutputs(SimStruct* S) {
    const double position = input(S, In::Position);
    setOutput(S, Out::Active, input(S, In::From) <= position && position <= input(S, In::To));
}

}  // namespace

extern const BlockType kTestSwitch = {.inputs = countOf<In>, .outputs = countOf<Out>, .mdlOutputs = mdlOutputs};

}  // namespace qor
