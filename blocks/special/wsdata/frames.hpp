// The texts that travel between wsdata and its clients. Knows neither the host nor the network.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::wsdata {

constexpr std::size_t kValueCount = 16;
using Values = std::array<double, kValueCount>;

// The block's name in its frames, ready to stand between quotes: at most 79 bytes of its path, cut at the last '.'.
std::string frameNameOf(std::string_view path);

// {"block_id":5,"block_name":"demo/ws","values_u":[1.500000, null, ...]}
std::string buildFrame(int blockId, std::string_view frameName, const Values& inputs);

enum class MessageForm {
    Foreign,     // does not start with the block_id or has no values_y
    EndsEarly,   // fewer than 16 values
    Unreadable,  // something else stands where the next value should
    Complete,
};

struct Message {
    MessageForm form = MessageForm::Foreign;
    std::int64_t blockId = 0;
    std::size_t count = 0;  // of the values that could be read
    Values values{};
};

// {"block_id":5,"values_y":[1, 2.5, ...]}
Message parseMessage(std::string_view text);

}  // namespace qor::wsdata
