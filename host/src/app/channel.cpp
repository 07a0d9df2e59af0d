#include "channel.hpp"

#include <nlohmann/json.hpp>

namespace vexmoor::app {

std::optional<ChannelMessage> readChannelMessage(std::string_view json) {
  const auto m = nlohmann::json::parse(json, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  const auto channel = m.find("channel"), id = m.find("id"), text = m.find("text");
  if (channel == m.end() || !channel->is_string() || id == m.end() || !id->is_number_integer() || text == m.end() ||
      !text->is_string())
    return std::nullopt;
  const auto n = id->get<std::int64_t>();
  if (n < 0 || n > (std::int64_t{1} << 53)) return std::nullopt;
  return ChannelMessage{channel->get<std::string>(), n, text->get<std::string>()};
}

std::string channelReply(std::int64_t id, bool answer) {
  return nlohmann::json{{"vexmoorReply", id}, {"value", answer}}.dump();
}

}  // namespace vexmoor::app
