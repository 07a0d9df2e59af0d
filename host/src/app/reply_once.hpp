#pragma once
// The answer to a page message that expects one (a confirmation): given exactly once. The first
// answer is sent; later ones are dropped; when the last holder lets go without answering (the
// handler dropped its callback, the window closed first) the page hears "no".
#include <functional>
#include <memory>
#include <utility>

namespace vexmoor::app {

class ReplyOnce {
 public:
  explicit ReplyOnce(std::function<void(bool)> send) : send_(std::move(send)) {}
  // Neither copied nor moved: a copy's end would answer for the original.
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() { answer(false); }

  void answer(bool yes) {
    if (!send_) return;
    auto send = std::move(send_);
    send_ = nullptr;
    send(yes);
  }
  bool answered() const { return !send_; }

  // The callback a handler receives: shares one ReplyOnce, built in place.
  static std::function<void(bool)> callback(std::function<void(bool)> send) {
    auto once = std::make_shared<ReplyOnce>(std::move(send));
    return [once](bool yes) { once->answer(yes); };
  }

 private:
  std::function<void(bool)> send_;
};

}  // namespace vexmoor::app
