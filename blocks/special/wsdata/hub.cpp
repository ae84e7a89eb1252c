// The table of slots, and the way of a message into its slot.
#include "blocks/special/wsdata/hub.hpp"

#include <algorithm>
#include <array>

#include "blocks/special/wsdata/server.hpp"
#include "simulink/h/message.hpp"

namespace qor::wsdata {
namespace {

// Connects the blocks to one server through a fixed table of slots. joinHub opens the server when
// there is none and lends out a slot; serveAt runs the server, which hands each whole message to
// receive, and from there it is parsed and stored in the slot with its id. The hub object is
// shared by all these functions, so callers check hasServer before they send or serve.
constexpr std::size_t kSlotCount = 64;
constexpr int kFreeSlot = 0;
constexpr std::size_t kQuotedOfHugeMessage = 80;

struct Hub {
    ServerHandle server;
    int port = 0;
    double time = 0;
    std::array<WsdataSlot, kSlotCount> slots;
};

Hub hub;  // a port has one listener, however many blocks and models use it

// Also finds a free slot, when asked for kFreeSlot. Where two slots have the same id, only the
// first gets the messages.
WsdataSlot* firstSlotWith(std::int64_t blockId) {
    auto* const slot = std::find_if(hub.slots.begin(), hub.slots.end(),
                                    [blockId](const WsdataSlot& candidate) { return candidate.blockId == blockId; });
    return slot == hub.slots.end() ? nullptr : slot;
}

void reportUnknownId(std::int64_t blockId) {
    blkPrintf("WSDATA: unknown block_id (%s)\n", std::to_string(blockId).c_str());
}

void reportIgnored(std::string_view text) {
    blkPrintf("WSDATA: invalid format - recieved data are ignored(%s)\n", std::string(text).c_str());
}

void store(const Message& message, std::string_view text) {
    // Id 0 would match a free slot, so it is treated as unknown.
    WsdataSlot* slot = message.blockId == kFreeSlot ? nullptr : firstSlotWith(message.blockId);
    if (slot == nullptr) {
        reportUnknownId(message.blockId);
        return;
    }
    slot->isNew = true;
    slot->receiveTime = hub.time;
    // Values beyond count keep what an earlier message left: after one with 3 readable values,
    // only the first 3 have changed.
    std::copy_n(message.values.begin(), message.count, slot->values.begin());
    if (message.form != MessageForm::Complete) {
        blkPrintf("WSDATA: invalid format%s - only %i values updated(%s)\n",
                  message.form == MessageForm::Unreadable ? "2" : "", static_cast<int>(message.count),
                  std::string(text).c_str());
    }
}

void receive(std::string_view text) {
    // The server stops collecting one byte past kLongestMessage, which is enough to tell a message
    // that is too long here.
    if (text.size() > kLongestMessage)
        reportIgnored(text.substr(0, kQuotedOfHugeMessage));
    else if (const Message message = parseMessage(text); message.form == MessageForm::Foreign)
        reportIgnored(text);
    else
        store(message, text);
}

}  // namespace

void SlotRelease::operator()(WsdataSlot* slot) const {
    // The server first: while it closes, a last message may still come for this slot.
    if (slot == &hub.slots.front())
        hub.server.reset();
    *slot = {};
}

SlotHandle joinHub(const std::string& device, int port, int blockId) {
    if (blockId == kFreeSlot) {
        reportUnknownId(blockId);
        return nullptr;
    }
    if (!hub.server) {
        hub.port = port;
        hub.server = openServer(device, port, receive);
    }
    if (!hub.server) {
        blkPrintf("WSDATA: libwebsocket_create_context() failed");
        return nullptr;
    }
    if (port != hub.port) {
        blkPrintf("WSDATA: parameter port must be same in all wsdata blocks in aplication\n");
        return nullptr;
    }
    // Whoever opens the server gets the first slot, which is free whenever there is no server.
    // SlotRelease relies on this.
    SlotHandle slot(firstSlotWith(kFreeSlot));
    if (slot)
        slot->blockId = blockId;
    else
        blkPrintf("WSDATA: Too many wsd blocks in aplication\n");
    return slot;
}

bool hasServer() {
    return hub.server != nullptr;
}

bool hasListeners() {
    return hasClients(*hub.server);
}

void sendToAll(std::string_view frame) {
    broadcast(*hub.server, frame);
}

void serveAt(double time) {
    // Set before serving, because store stamps messages with it while serve runs.
    hub.time = time;
    serve(*hub.server);
}

}  // namespace qor::wsdata
