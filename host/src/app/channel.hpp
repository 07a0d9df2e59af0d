#pragma once
// The program's side of the page's channel on a web view with one message stream each way
// (WebView2): what a page message says, and the answer sent back. The page's side is
// channel.js.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::app {

struct ChannelMessage {
  std::string channel;
  std::int64_t id = 0;  // 0: no answer awaited
  std::string text;
};

// {"channel": name, "id": n, "text": text}; nullopt for anything else.
std::optional<ChannelMessage> readChannelMessage(std::string_view json);

// {"vexmoorReply": id, "value": answer}
std::string channelReply(std::int64_t id, bool answer);

}  // namespace vexmoor::app
