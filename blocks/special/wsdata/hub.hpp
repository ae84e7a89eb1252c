// What all wsdata blocks of a process share: one server, and a slot for each block's messages. Knows no host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "blocks/special/wsdata/frames.hpp"

namespace qor::wsdata {

struct WsdataSlot {
    int blockId = 0;     // 0 while the slot is free
    bool isNew = false;  // a message has come that the block has not shown yet
    double receiveTime = 0;
    Values values{};
};

// Frees the slot. The server goes with the first slot.
struct SlotRelease {
    void operator()(WsdataSlot* slot) const;
};
using SlotHandle = std::unique_ptr<WsdataSlot, SlotRelease>;

// Opens the server if there is none yet. Prints why when it gives no slot.
SlotHandle joinHub(const std::string& device, int port, int blockId);

bool hasServer();

// The rest needs a server.

bool hasListeners();

void sendToAll(std::string_view frame);

// Messages that come in now land in the slots of any block, stamped with this time.
void serveAt(double time);

}  // namespace qor::wsdata
