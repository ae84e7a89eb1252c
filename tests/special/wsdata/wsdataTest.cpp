// wsdata without clients: its texts, and joining the server. clients.py does the rest.
#include <gtest/gtest.h>

#include "blocks/special/wsdata/clientStream.hpp"
#include "blocks/special/wsdata/frames.hpp"
#include "blocks/special/wsdata/handshake.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

using namespace wsdata;

constexpr int kAnyFreePort = 0;

void addBlock(Model& model, const std::string& name, int blockId, int port = kAnyFreePort) {
    model.add(name, "wsdata", {},
              {{"interface", "127.0.0.1"}, {"port", port}, {"block_id", blockId}, {"sendPeriod", 0}});
}

// The name ends before its last dot, then at 79 bytes, but not inside a character: 76 letters and
// one euro sign of three bytes make 79 and fit, while 77 and one would make 80, so the sign goes.
// Bytes that are not UTF-8, such as the surrogate ED A0 80, are escaped one by one.
TEST(Frames, ANameIsCutBetweenCharactersAndEscaped) {
    EXPECT_EQ(frameNameOf("v1.2/a\"b\\c\n.tail"), R"(v1.2/a\"b\\c\u000a)");
    EXPECT_EQ(frameNameOf(std::string(76, 'a') + "€€"), std::string(76, 'a') + "€");
    EXPECT_EQ(frameNameOf(std::string(77, 'a') + "€"), std::string(77, 'a'));
    EXPECT_EQ(frameNameOf("caf\xe9 \xed\xa0\x80"), R"(caf\u00e9 \u00ed\u00a0\u0080)");
}

// Matching is literal: a blank before the first brace or before the colon of block_id makes a text
// Foreign, while one behind the brace passes. Values read before the trouble are kept. Sixteen
// values fill the message, so the x behind them does not matter and the form is Complete.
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
        // This includes the 010 of the first case, which is therefore read as octal.
        EXPECT_EQ(message.blockId, form == MessageForm::Foreign ? 0 : 8) << text;
        EXPECT_EQ(Row(message.values.begin(), message.values.begin() + message.count), values) << text;
    }
}

// 24 characters with two of padding stand for 8 * 3 - 2 = 16 bytes, the length that WebSocket asks
// of a key. The bad keys below break the length, the padding or the alphabet.
const std::string kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Each of the fields has to end with a bare \n, which becomes lineEnd here; a \r\n in them would
// come out as \r\r\n. The last \n makes the empty line that ends the request.
std::string requestWith(std::string_view fields, std::string_view lineEnd = "\r\n") {
    std::string request =
        "GET /any HTTP/1.1\nHost: here\nUpgrade: websocket\nConnection: Upgrade\nSec-WebSocket-Key: " + kKey +
        "\nSec-WebSocket-Version: 13\n" + std::string(fields) + "\n";
    std::string written;
    for (const char c : request)
        c == '\n' ? written.append(lineEnd) : written.append(1, c);
    return written;
}

// Changes the first match only. If from does not occur, std::string::replace throws, so a case
// cannot quietly test the unchanged text.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

// The library gets a request written anew, whatever the client's looked like; all that the door doubts is refused.
TEST(Handshake, OnlyASoundRequestReachesTheLibrary) {
    using enum HandshakeVerdict;
    const std::string sound = requestWith("");
    // The accepted cases vary line ends, letter case, a list in Connection and a later minor
    // version. A request without its last byte is Incomplete, yet one longer than kLongestRequest
    // is refused even before its end is seen, so waiting has a bound. The text with \0 is given
    // its length, 11, because a C string would end at the zero.
    const struct {
        std::string request;
        HandshakeVerdict verdict;
    } cases[] = {
        {sound, Accepted},
        {requestWith("", "\n"), Accepted},
        {replaced(requestWith("", "\n"), "Host: here\n", "Host: here\r\n"), Accepted},
        {replaced(sound, "Connection: Upgrade", "connection: keep-alive, Upgrade"), Accepted},
        {replaced(sound, "Upgrade: websocket", "Upgrade: WebSocket"), Accepted},
        {replaced(sound, "HTTP/1.1", "HTTP/1.2"), Accepted},
        {requestWith("Sec-WebSocket-Protocol: chat, text-stream\n"), Accepted},
        {replaced(sound, ": 13", ": 99"), VersionUnsupported},
        {replaced(sound, "Sec-WebSocket-Version: 13\r\n", ""), VersionUnsupported},
        {requestWith("Sec-WebSocket-Version: 13\n"), VersionUnsupported},
        {replaced(sound, "GET", "POST"), BadRequest},
        {replaced(sound, "GET", "get"), BadRequest},
        {replaced(sound, "HTTP/1.1", "HTTP/1.0"), BadRequest},
        {replaced(sound, "/any ", "/any  "), BadRequest},
        {replaced(sound, kKey, "AQ=="), BadRequest},
        {replaced(sound, kKey, "dGhlIHNhbXBsZSBub25jZQ=!"), BadRequest},
        {replaced(sound, kKey, "dGhlIHNhbXBsZSBub25jZQAAAA=="), BadRequest},
        {replaced(sound, kKey, "dGhlIHNhbXBsZSBub25j*Q=="), BadRequest},
        {requestWith("Sec-WebSocket-Key: " + kKey + "\n"), BadRequest},
        {replaced(sound, "Host: here\r\n", ""), BadRequest},
        {requestWith("Host: there\n"), BadRequest},
        {replaced(sound, "Upgrade: websocket", "Upgrade: other"), BadRequest},
        {replaced(sound, "Connection: Upgrade", "Connection: close"), BadRequest},
        {requestWith("Sec-WebSocket-Protocol: chat\n"), BadRequest},
        {replaced(sound, "Host:", "Host :"), BadRequest},
        {replaced(sound, "Host: here", "Host: here\r\n folded"), BadRequest},
        {replaced(sound, "Host: here", "Host: he\rre"), BadRequest},
        {replaced(sound, "Host: here", std::string("Host: he\0re", 11)), BadRequest},
        {replaced(sound, "Host: here", "Host"), BadRequest},
        {"\r\n" + sound, BadRequest},
        {requestWith("X: " + std::string(kLongestRequest, 'x') + "\n"), BadRequest},
        {sound.substr(0, sound.size() - 1), Incomplete},
        {sound.substr(0, 40) + std::string(kLongestRequest, 'x'), BadRequest},
    };
    for (const auto& [request, verdict] : cases) {
        // The two bytes behind the request are the start of a frame; the length checked below must
        // stop short of them.
        const Handshake handshake = judgeHandshake(request + "\x81\x80");
        EXPECT_EQ(handshake.verdict, verdict) << request;
        if (verdict == Accepted) {
            const bool namesOurs = request.find("text-stream") != std::string::npos;
            EXPECT_EQ(handshake.length, request.size()) << request;
            EXPECT_EQ(handshake.forLibrary,
                      "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: " +
                          kKey + "\r\nSec-WebSocket-Version: 13\r\n" +
                          (namesOurs ? "Sec-WebSocket-Protocol: text-stream\r\n" : "") + "\r\n");
        }
    }
    EXPECT_TRUE(refusalOf(BadRequest).starts_with("HTTP/1.1 400 "));
    EXPECT_TRUE(refusalOf(VersionUnsupported).starts_with("HTTP/1.1 426 "));
    // The answer to a wrong version has to name the one that is spoken, so that the client can try
    // again.
    EXPECT_NE(refusalOf(VersionUnsupported).find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
}

// A frame as a client sends it: masked with the key 1 2 3 4 unless told otherwise.
std::string clientFrame(unsigned char start, std::string_view payload, bool masked = true) {
    std::string frame(1, static_cast<char>(start));
    const unsigned char maskBit = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        frame += static_cast<char>(maskBit | payload.size());
    } else {
        // From 126 bytes on, the length byte is 126 and two bytes follow, high one first: 200
        // gives FE 00 C8 when masked. The eight-byte form is not built, so payloads must stay
        // under 65536 bytes.
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    const std::string key = masked ? "\x01\x02\x03\x04" : "";
    frame += key;
    for (std::size_t at = 0; at < payload.size(); ++at)
        frame += static_cast<char>(payload[at] ^ (masked ? key[at % 4] : 0));
    return frame;
}

// What the library gets for it: the same frame, masked with a zero key.
std::string libraryFrame(unsigned char start, std::string_view payload) {
    // The zero payload only serves to get a header with the right length. For hello the frame has
    // 2 + 4 + 5 = 11 bytes, and the replacement starts at 11 - 5 - 4 = 2, where the key begins.
    // XOR with a zero key changes nothing, so the payload stands there in plain.
    std::string frame = clientFrame(start, std::string(payload.size(), '\0'));
    frame.replace(frame.size() - payload.size() - 4, 4 + payload.size(), std::string(4, '\0').append(payload));
    return frame;
}

constexpr unsigned char kText = 0x81, kBinary = 0x82, kClose = 0x88, kPing = 0x89, kPong = 0x8A;
// The high bit marks the last frame of a message. A text in fragments starts with kFirstText,
// which lacks it, and ends with kLast, which has it together with opcode 0 for a continuation.
constexpr unsigned char kFirstText = 0x01, kMore = 0x00, kLast = 0x80;

// The payload of a close frame: the code in two bytes, high one first, so 1002 gives 03 EA, then
// the reason.
std::string closeWith(int code, std::string_view reason = "") {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}.append(reason);
}

// Each case: what the client sends behind its request, and how much of it reaches the library (every frame before
// the bad one, and none of the bad one's end), cut into reads of every length.
TEST(ClientStream, EveryFrameIsJudgedBeforeItPasses) {
    const std::string request = requestWith("");
    const std::string hello = clientFrame(kText, "hello");
    const std::string libraryHello = libraryFrame(kText, "hello");
    const std::string longText(200, 'v');
    // A short header with its key has 6 bytes, so 6 + 2 means that two payload bytes passed. Text
    // passes up to the byte that cannot continue its character: E0 goes through, the 9F behind it
    // does not. A close frame is judged whole, so a bad one passes nothing, and after a good one
    // the hello is dropped without a refusal. The case 82 FF 80 with eleven zeros is a complete
    // 14-byte header whose 64-bit length has its top bit set.
    const struct {
        std::string sent;
        std::string library;  // behind the request written for it
        int closeCode;        // 0: none
    } cases[] = {
        {hello + clientFrame(kBinary, "\xFF") + clientFrame(kPing, "p") + clientFrame(kPong, ""),
         libraryHello + libraryFrame(kBinary, "\xFF") + libraryFrame(kPing, "p") + libraryFrame(kPong, ""), 0},
        {clientFrame(kText, longText) + clientFrame(kText, "x", false) + hello, libraryFrame(kText, longText), 1002},
        {clientFrame(kFirstText, "caf\xC3") + clientFrame(kPing, "") + clientFrame(kLast, "\xA9!"),
         libraryFrame(kFirstText, "caf\xC3") + libraryFrame(kPing, "") + libraryFrame(kLast, "\xA9!"), 0},
        {clientFrame(kText, "\xED\x9F\xBF\xF4\x8F\xBF\xBF"), libraryFrame(kText, "\xED\x9F\xBF\xF4\x8F\xBF\xBF"), 0},
        {clientFrame(kClose, closeWith(1000, "bye")) + hello, libraryFrame(kClose, closeWith(1000, "bye")), 0},
        {clientFrame(kClose, closeWith(4999)), libraryFrame(kClose, closeWith(4999)), 0},
        {clientFrame(kClose, ""), libraryFrame(kClose, ""), 0},
        // Not masked, reserved bits, unknown opcodes, control frames too long or in fragments, fragments out of turn.
        {hello + clientFrame(kPing, "", false), libraryHello, 1002},
        {clientFrame(kText | 0x40, "hello"), "", 1002},
        {clientFrame(kText | 0x10, "hello"), "", 1002},
        {clientFrame(0x83, "hello"), "", 1002},
        {clientFrame(0x8B, ""), "", 1002},
        {clientFrame(kPing, std::string(126, 'p')), "", 1002},
        {clientFrame(0x09, "p"), "", 1002},
        {clientFrame(kLast, "hello"), "", 1002},
        {clientFrame(kFirstText, "he") + hello, libraryFrame(kFirstText, "he"), 1002},
        {std::string("\x82\xFF\x80") + std::string(11, '\0'), "", 1002},
        // Close frames of one byte or with a code that no endpoint sends.
        {clientFrame(kClose, "\x03"), "", 1002},
        {clientFrame(kClose, closeWith(1005)), "", 1002},
        {clientFrame(kClose, closeWith(999)), "", 1002},
        {clientFrame(kClose, closeWith(2000)), "", 1002},
        // Text that is not UTF-8, in one frame or across fragments, and a close frame's reason.
        {clientFrame(kText, "ok\xFF"), libraryFrame(kText, "ok\xFF").substr(0, 6 + 2), 1007},
        {clientFrame(kText, "\xC0\xAF"), libraryFrame(kText, "\xC0\xAF").substr(0, 6), 1007},
        {clientFrame(kText, "\xE0\x9F\xBF"), libraryFrame(kText, "\xE0\x9F\xBF").substr(0, 6 + 1), 1007},
        {clientFrame(kText, "\xED\xA0\x80"), libraryFrame(kText, "\xED\xA0\x80").substr(0, 6 + 1), 1007},
        {clientFrame(kText, "\xF4\x90\x80\x80"), libraryFrame(kText, "\xF4\x90\x80\x80").substr(0, 6 + 1), 1007},
        {clientFrame(kText, "\xE2\x82"), libraryFrame(kText, "\xE2\x82").substr(0, 6 + 1), 1007},
        {clientFrame(kFirstText, "\xE2\x82") + clientFrame(kLast, ""), libraryFrame(kFirstText, "\xE2\x82"), 1007},
        {clientFrame(kFirstText, "\xE2") + clientFrame(kLast, "\x28"),
         libraryFrame(kFirstText, "\xE2") + libraryFrame(kLast, "(").substr(0, 6), 1007},
        {clientFrame(kClose, closeWith(1000, "\xC3\x28")), "", 1007},
    };
    for (const auto& [sent, library, closeCode] : cases) {
        const std::string bytes = request + sent;
        // Reads of 1 to 8 bytes, then of 15, 22 and so on; those of one byte split headers, keys
        // and characters at every place.
        for (std::size_t read = 1; read <= bytes.size(); read += read < 8 ? 1 : 7) {
            ClientStream stream;
            Passage all;
            // The bytes behind the request go on at the next call, with nothing new at the end.
            for (std::size_t start = 0; start < bytes.size() + read && all.refusal.empty(); start += read) {
                // In the last round start can lie behind the end, where substr would throw, hence
                // the min. For 10 bytes read by 4 the starts are 0, 4, 8 and 12, the last with an
                // empty view.
                const Passage passage =
                    passOn(stream, std::string_view(bytes).substr(std::min(start, bytes.size()), read));
                all.toLibrary += passage.toLibrary;
                all.refusal = passage.refusal;
            }
            ASSERT_TRUE(all.toLibrary.starts_with(judgeHandshake(request).forLibrary)) << read;
            EXPECT_EQ(all.toLibrary.substr(judgeHandshake(request).forLibrary.size()), library) << sent << ' ' << read;
            // The close frame for the client is not masked: 88, a length of 2 and the code, so
            // 1002 gives 88 02 03 EA.
            EXPECT_EQ(all.refusal, closeCode == 0 ? "" : "\x88\x02" + closeWith(closeCode)) << sent << ' ' << read;
        }
    }
}

TEST(ClientStream, ARefusedRequestHearsWhyAndNothingPasses) {
    ClientStream stream;
    const Passage passage = passOn(stream, replaced(requestWith(""), ": 13", ": 99") + clientFrame(kText, "hello"));
    EXPECT_EQ(passage.toLibrary, "");
    EXPECT_EQ(passage.refusal, refusalOf(HandshakeVerdict::VersionUnsupported));
    // A refusal is final: the same stream passes nothing on, even for a good request.
    EXPECT_EQ(passOn(stream, requestWith("")).toLibrary, "");
}

// Each refused block fails another check. noId has the id 0 and must not settle the port for the
// others with its 4711. otherPort would also be the 65th, so the port is compared before the
// blocks are counted. tooMany has the right port and just comes too late. The second run gives the
// same, so the first has to give back its 64 places.
TEST(Wsdata, SixtyFourBlocksJoinOnOnePortInEveryRun) {
    Model model(kStep);
    addBlock(model, "noId", 0, 4711);
    // In 16 bits, 65536 more is the same port, so block2 has to join like the rest.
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
