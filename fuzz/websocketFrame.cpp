// Any text is a client's message, and a block's name. No name ends the string that it stands in.
#include "blocks/special/wsdata/frames.hpp"
#include "fuzz/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    const wsdata::Message message = wsdata::parseMessage(fuzz::textOf(data, size));
    fuzz::require((message.count == wsdata::kValueCount) == (message.form == wsdata::MessageForm::Complete));

    const std::string name = wsdata::frameNameOf(fuzz::textOf(data, size));
    bool isEscaped = false;
    for (const unsigned char character : name) {
        fuzz::require(character >= ' ' && (character != '"' || isEscaped));
        isEscaped = character == '\\' && !isEscaped;
    }
    fuzz::require(!isEscaped && wsdata::buildFrame(1, name, message.values).ends_with("]}"));
    return 0;
}
