#pragma once
// The restart after an installed update, the same on every platform. A program with a window
// sets a handler that closes it; an install then keeps the start of the new program and calls the
// handler, and once the main loop has ended the kept start runs. Without a handler (no window)
// the install starts the new program at once. The update's thread and the window's thread both
// use it.
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace vexmoor::app {

class RestartBookkeeping {
 public:
  using Start = std::function<bool(std::string* error)>;

  void setHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // An install asks for `start`. With a handler: keeps it, calls the handler and answers true.
  // Without: answers what `now` (or `start` when none is given) does, at once.
  bool request(Start start, std::string* error, Start now = {}) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
      if (handler) pending_ = start;
    }
    if (!handler) return now ? now(error) : start(error);
    handler();
    return true;
  }

  bool pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(pending_);
  }

  // Runs the kept start once; false at once when there is none.
  bool runPending(std::string* error) {
    Start start;
    {
      std::lock_guard lock(mutex_);
      start.swap(pending_);
    }
    if (!start) return false;
    return start(error);
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> handler_;
  Start pending_;
};

}  // namespace vexmoor::app
