// Any text is a client's message, and a block's name. No name ends the string that it stands in. As the bytes of a
// connection, they pass alike however they are cut into two reads, but for the first byte of a frame that the client
// did not mask, which passes when a read ends with it.
#include "blocks/special/wsdata/clientStream.hpp"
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

    const std::string_view bytes = fuzz::textOf(data, size);
    wsdata::ClientStream whole;
    const std::size_t passable = wsdata::passableBytes(whole, bytes);
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    wsdata::ClientStream twoReads;
    std::size_t passed = wsdata::passableBytes(twoReads, bytes.substr(0, cut));
    if (passed == cut)
        passed += wsdata::passableBytes(twoReads, bytes.substr(cut));
    fuzz::require(passable <= bytes.size() && (passed == passable || (passed == cut && cut == passable + 1)));
    return 0;
}
