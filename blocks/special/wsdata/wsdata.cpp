// wsdata: sends 16 inputs to websocket clients and puts out the 16 values that they send for this block.
#include <cstdint>
#include <utility>

#include "blocks/special/wsdata/hub.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/hostCall.hpp"

namespace qor {
namespace {

using namespace wsdata;

enum class Param { Interface, Port, BlockId, SendPeriod };
// Port numbers, in the order of kInputNames and kOutputNames. With 16 values Count is 17 here and
// 18 for Out.
enum class In { Disable, FirstValue, Count = FirstValue + kValueCount };
enum class Out { Status, Age, FirstValue, Count = FirstValue + kValueCount };

constexpr ParamDecl kParams[] = {{"interface", ParamKind::Text}, {"port"}, {"block_id"}, {"sendPeriod"}};

enum class Status { NotJoined = -1, Received = 0, Waiting = 1 };

struct Link {
    SlotHandle slot;  // none when the block could not join
    std::string frameName;
    double sendTime = 0;
    double receiveTime = 0;  // of the message on the outputs; the start before the first
};

bool isSendDue(SimStruct* S, const Link& link) {
    constexpr double kRoundingOfTime = 1e-6;  // of a step
    return simulationTime(S) - link.sendTime >= param(S, Param::SendPeriod) - kRoundingOfTime * blkStepTime(S);
}

void sendInputs(SimStruct* S, Link& link) {
    // Set even when nobody listens, so the period runs on and a new client waits for the next due
    // time.
    link.sendTime = simulationTime(S);
    if (!hasListeners())
        return;
    Values inputs;
    int port = static_cast<int>(In::FirstValue);
    for (double& value : inputs)
        value = input(S, port++);
    sendToAll(buildFrame(link.slot->blockId, link.frameName, inputs));
}

// Status stays Received from the first message until the block is initialized again; only the age
// shows that messages have stopped.
void takeOverMessage(SimStruct* S, Link& link) {
    link.receiveTime = link.slot->receiveTime;
    setOutput(S, Out::Status, Status::Received);
    int port = static_cast<int>(Out::FirstValue);
    for (const double value : link.slot->values)
        setOutput(S, port++, value);
}

void mdlInitializeConditions(SimStruct* S) {
    Link& link = heapOf<Link>(S);
    const auto port = static_cast<std::uint16_t>(toInt(param(S, Param::Port)));
    link.slot = joinHub(paramText(S, Param::Interface), port, toInt(param(S, Param::BlockId)));
    link.frameName = frameNameOf(askHost("gcs").value_or(""));
    // The first frame is due one period after the start, and until a message comes the age counts
    // from the start.
    link.sendTime = link.receiveTime = simulationTime(S);

    setOutput(S, Out::Status, link.slot ? Status::Waiting : Status::NotJoined);
}

void mdlOutputs(SimStruct* S) {
    Link& link = heapOf<Link>(S);
    // A disabled block leaves sendTime alone, so after a pause longer than the period it sends in
    // the first step in which it is enabled.
    if (inputIsSet(S, In::Disable) || !link.slot || !hasServer())
        return;
    if (isSendDue(S, link))
        sendInputs(S, link);
    // Served before isNew is read, so that a message put into the slot here reaches the outputs in
    // this same step.
    serveAt(simulationTime(S));
    // Reading the flag also clears it, so one message is not taken over twice and its age can
    // grow.
    if (std::exchange(link.slot->isNew, false))
        takeOverMessage(S, link);
    setOutput(S, Out::Age, simulationTime(S) - link.receiveTime);
}

constexpr InputDecl kInputNames[] = {
    {"disable", kOption}, {"u1", kOption},  {"u2", kOption},  {"u3", kOption},  {"u4", kOption},  {"u5", kOption},
    {"u6", kOption},      {"u7", kOption},  {"u8", kOption},  {"u9", kOption},  {"u10", kOption}, {"u11", kOption},
    {"u12", kOption},     {"u13", kOption}, {"u14", kOption}, {"u15", kOption}, {"u16", kOption}};

constexpr const char* kOutputNames[] = {"status", "age", "y1",  "y2",  "y3",  "y4",  "y5",  "y6",  "y7",
                                        "y8",     "y9",  "y10", "y11", "y12", "y13", "y14", "y15", "y16"};

}  // namespace

// A const at namespace scope is local to its source file unless declared extern.
extern const BlockType kWebsocketData = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .heap = heapRecord<Link>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
