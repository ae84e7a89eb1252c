// wsdata without clients: its texts, and joining the server. clients.py does the rest.
#include <gtest/gtest.h>

#include "blocks/special/wsdata/clientStream.hpp"
#include "blocks/special/wsdata/frames.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

using namespace wsdata;

constexpr int kAnyFreePort = 0;

void addBlock(Model& model, const std::string& name, int blockId, int port = kAnyFreePort) {
    model.add(name, "wsdata", {},
              {{"interface", "127.0.0.1"}, {"port", port}, {"block_id", blockId}, {"sendPeriod", 0}});
}

TEST(Frames, ANameIsCutBetweenCharactersAndEscaped) {
    EXPECT_EQ(frameNameOf("v1.2/a\"b\\c\n.tail"), R"(v1.2/a\"b\\c\u000a)");
    EXPECT_EQ(frameNameOf(std::string(76, 'a') + "€€"), std::string(76, 'a') + "€");
    EXPECT_EQ(frameNameOf(std::string(77, 'a') + "€"), std::string(77, 'a'));
    EXPECT_EQ(frameNameOf("caf\xe9 \xed\xa0\x80"), R"(caf\u00e9 \u00ed\u00a0\u0080)");
}

TEST(Frames, AMessageIsReadAsFarAsItGoes) {
    const struct {
        const char* text;
        MessageForm form;
        Row values;
    } cases[] = {
        {R"({ "block_id": 010,"other":[7],"values_y":[ 1,-2.5e1 , 3]})", MessageForm::EndsEarly, {1, -25, 3}},
        {R"({"block_id":8,"values_y":[1,2],"other":[7]})", MessageForm::Unreadable, {1, 2}},
        {R"({"block_id":8,"values_y":[]})", MessageForm::Unreadable, {}},
        {R"({"block_id":8,"other":[7],"values_y":5})", MessageForm::EndsEarly, {}},
        {R"({"block_id":8,"values_y":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,x)", MessageForm::Complete, Row(16, 1)},
        {R"( {"block_id":8,"values_y":[1]})", MessageForm::Foreign, {}},
        {R"({"block_id" :8,"values_y":[1]})", MessageForm::Foreign, {}},
        {R"({"block_id":8,"values_u":[1]})", MessageForm::Foreign, {}},
    };
    for (const auto& [text, form, values] : cases) {
        const Message message = parseMessage(text);
        EXPECT_EQ(message.form, form) << text;
        EXPECT_EQ(message.blockId, form == MessageForm::Foreign ? 0 : 8) << text;
        EXPECT_EQ(Row(message.values.begin(), message.values.begin() + message.count), values) << text;
    }
}

// A client's bytes, cut into reads of every length: all pass up to the first frame that is not masked. Its first byte
// passes too when a read ends with it, since only the second byte tells.
TEST(ClientStream, StopsAtTheFirstFrameThatIsNotMasked) {
    const std::string request = "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n";
    const std::string masked = std::string("\x81\x83") + "abcd" + "xyz";
    const std::string longer = std::string("\x82\xFE\x01\x00", 4) + "abcd" + std::string(256, '\x80');
    const std::string longest = std::string("\x82\xFF") + std::string(7, '\0') + "\x02" + "abcd" + "\x81\x02";
    const std::string unmasked = "\x81\x03xyz";
    const struct {
        std::string bytes;
        std::size_t passable;
    } cases[] = {
        {request + masked + longer + longest, request.size() + masked.size() + longer.size() + longest.size()},
        {request + masked + unmasked + masked, request.size() + masked.size()},
        {request + unmasked, request.size()},
        {request + std::string("\x88\x00", 2), request.size()},
        {"\x81\x03xyz" + request + unmasked, 5 + request.size()},
    };
    for (const auto& [bytes, passable] : cases)
        for (std::size_t read = 1; read <= bytes.size(); ++read) {
            ClientStream stream;
            std::size_t passed = 0;
            for (std::size_t start = 0; start < bytes.size() && passed == start; start += read) {
                const std::string_view piece = std::string_view(bytes).substr(start, read);
                passed += passableBytes(stream, piece);
            }
            const bool firstByteEndsARead = passable < bytes.size() && (passable + 1) % read == 0;
            EXPECT_EQ(passed, passable + (firstByteEndsARead ? 1 : 0)) << read << ' ' << bytes.size();
        }
}

TEST(Wsdata, SixtyFourBlocksJoinOnOnePortInEveryRun) {
    Model model(kStep);
    addBlock(model, "noId", 0, 4711);
    for (int id = 1; id <= 64; ++id)
        addBlock(model, "block" + std::to_string(id), id, id == 2 ? kAnyFreePort + 65536 : kAnyFreePort);
    addBlock(model, "otherPort", 65, 4711);
    addBlock(model, "tooMany", 66);

    for (int run = 0; run < 2; ++run) {
        const Log log = model.run();
        EXPECT_EQ(log["block64:0"], (Column{1, 1}));
        EXPECT_EQ(log["block64:1"], (Column{0, kStep}));
        for (const char* refused : {"noId:0", "otherPort:0", "tooMany:0"})
            EXPECT_EQ(log[refused], (Column{-1, -1})) << refused;
        EXPECT_EQ(log.console,
                  "WSDATA: unknown block_id (0)\n"
                  "WSDATA: parameter port must be same in all wsdata blocks in aplication\n"
                  "WSDATA: Too many wsd blocks in aplication\n");
    }
}

}  // namespace
}  // namespace qor::test
