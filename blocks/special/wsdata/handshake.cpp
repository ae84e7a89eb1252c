// The opening request: its head, its request line and the fields that a websocket handshake must have.
#include "blocks/special/wsdata/handshake.hpp"

#include <algorithm>
#include <optional>

#include "simulink/h/text.hpp"

namespace qor::wsdata {
namespace {

constexpr std::string_view kSpaceOrTab = " \t";

// The fields of the request that the handshake reads. A list field that comes more than once is one list, its
// values joined with commas (RFC 7230, 3.2.2).
struct Fields {
    std::string upgrade;
    std::string connection;
    std::string version;
    std::string protocols;
    std::string key;
    int hosts = 0;
    int keys = 0;
};

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

constexpr std::string_view withoutOuterSpace(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaceOrTab);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpaceOrTab) + 1 - first);
}

// A token of RFC 7230 (3.2.6): what a field's name and a method are made of.
constexpr bool isToken(std::string_view text) {
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSymbols.find(c) != std::string_view::npos;
    });
}

// Control characters have no place in a line; a tab has, in a field's value.
constexpr bool isPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < ' ' && byte != '\t') || byte == 0x7F;
    });
}

bool listHas(std::string_view list, std::string_view token, bool ignoringCase) {
    return std::ranges::any_of(splitText(list, ","), [&](std::string_view item) {
        item = withoutOuterSpace(item);
        return ignoringCase ? equalsIgnoringCase(item, token) : item == token;
    });
}

void join(std::string& list, std::string_view value) {
    if (!list.empty())
        list += ", ";
    list += value;
}

// "GET /path HTTP/1.1": the method must be GET, and the version at least 1.1.
bool isWebsocketRequestLine(std::string_view line) {
    const std::vector<std::string_view> words = splitText(line, " ");
    if (words.size() != 3 || words[0] != "GET" || words[1].empty() || !isPrintable(words[1]))
        return false;
    std::string_view version = words[2];
    constexpr std::string_view kScheme = "HTTP/";
    if (!version.starts_with(kScheme) || version.size() != kScheme.size() + 3 || version[kScheme.size() + 1] != '.')
        return false;
    const char major = version[kScheme.size()];
    const char minor = version[kScheme.size() + 2];
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    return isDigit(major) && isDigit(minor) && (major > '1' || (major == '1' && minor >= '1'));
}

bool readField(std::string_view line, Fields& fields) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = withoutOuterSpace(line.substr(colon + 1));
    if (!isToken(name) || !isPrintable(value))
        return false;
    if (equalsIgnoringCase(name, "Host")) {
        ++fields.hosts;
    } else if (equalsIgnoringCase(name, "Upgrade")) {
        join(fields.upgrade, value);
    } else if (equalsIgnoringCase(name, "Connection")) {
        join(fields.connection, value);
    } else if (equalsIgnoringCase(name, "Sec-WebSocket-Version")) {
        join(fields.version, value);
    } else if (equalsIgnoringCase(name, "Sec-WebSocket-Protocol")) {
        join(fields.protocols, value);
    } else if (equalsIgnoringCase(name, "Sec-WebSocket-Key")) {
        ++fields.keys;
        fields.key = value;
    }
    return true;
}

// 16 bytes in base64: 22 characters of its alphabet and the padding "==".
bool isKey(std::string_view key) {
    constexpr std::size_t kDigits = 22;
    const auto isBase64 = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '/';
    };
    return key.size() == kDigits + 2 && key.ends_with("==") &&
           std::all_of(key.begin(), key.begin() + kDigits, isBase64);
}

HandshakeVerdict verdictOf(const Fields& fields) {
    const bool isUpgrade = listHas(fields.upgrade, "websocket", true) && listHas(fields.connection, "Upgrade", true);
    // A client that names subprotocols, but not ours, would not understand what it gets.
    const bool speaksOurs = fields.protocols.empty() || listHas(fields.protocols, kProtocolName, false);
    if (fields.hosts != 1 || !isUpgrade || fields.keys != 1 || !isKey(fields.key) || !speaksOurs)
        return HandshakeVerdict::BadRequest;
    return fields.version == "13" ? HandshakeVerdict::Accepted : HandshakeVerdict::VersionUnsupported;
}

std::string requestForLibrary(const Fields& fields) {
    std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    request.append("Sec-WebSocket-Key: ").append(fields.key).append("\r\nSec-WebSocket-Version: 13\r\n");
    if (!fields.protocols.empty())
        request.append("Sec-WebSocket-Protocol: ").append(kProtocolName).append("\r\n");
    return request += "\r\n";
}

// The head's lines without their line ends, and its length, once its blank line has come.
struct Head {
    std::vector<std::string_view> lines;
    std::size_t length = 0;
};

std::optional<Head> headOf(std::string_view bytes) {
    Head head;
    for (std::size_t start = 0;;) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = bytes.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        start = end + 1;
        if (line.empty()) {
            head.length = start;
            return head;
        }
        head.lines.push_back(line);
    }
}

}  // namespace

Handshake judgeHandshake(std::string_view bytes) {
    const std::optional<Head> head = headOf(bytes);
    Handshake handshake;
    if (!head) {
        if (bytes.size() > kLongestRequest)
            handshake.verdict = HandshakeVerdict::BadRequest;
        return handshake;
    }
    handshake.verdict = HandshakeVerdict::BadRequest;
    handshake.length = head->length;
    if (head->length > kLongestRequest || head->lines.empty() || !isWebsocketRequestLine(head->lines.front()))
        return handshake;
    Fields fields;
    // A line that begins with a blank would continue the field before it, which RFC 7230 (3.2.4) has withdrawn.
    const bool isRead = std::all_of(head->lines.begin() + 1, head->lines.end(), [&](std::string_view line) {
        return !line.starts_with(' ') && !line.starts_with('\t') && readField(line, fields);
    });
    if (!isRead)
        return handshake;
    handshake.verdict = verdictOf(fields);
    if (handshake.verdict == HandshakeVerdict::Accepted)
        handshake.forLibrary = requestForLibrary(fields);
    return handshake;
}

std::string_view refusalOf(HandshakeVerdict verdict) {
    if (verdict == HandshakeVerdict::VersionUnsupported) {
        return "HTTP/1.1 426 Upgrade Required\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
               "Connection: close\r\nContent-Length: 0\r\n\r\n";
    }
    return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace qor::wsdata
