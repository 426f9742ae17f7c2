#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "channel/messenger.h"

namespace ondrel {

// The module's way to the host's messenger, which it can close when its view goes away. Until
// then every call passes through unchanged. close() answers every call still open "no native
// side" at once and every later one as soon as it is sent, and returns only once no thread is
// inside the host's messenger any more: from then on nothing of the module reaches the host,
// which may destroy its messenger. A late answer from the host to a closed call is dropped.
//
// Once closed, an answer comes before send() returns; the module only sends from worker
// threads that wait for the answer, so nothing there depends on the order.
class ClosableMessenger final : public channel::BinaryMessenger {
public:
  explicit ClosableMessenger(channel::BinaryMessenger& host);
  ClosableMessenger(const ClosableMessenger&) = delete;
  ClosableMessenger& operator=(const ClosableMessenger&) = delete;

  void send(const std::string& channel, channel::Bytes message, channel::BinaryReply reply) override;
  void setHandler(const std::string& channel, channel::BinaryHandler handler) override;
  // False once closed: no thread of the module is the host's handler thread then.
  bool onHandlerThread() const override;

  void close();
  bool closed() const;

private:
  // Shared with the answers the host still holds, which may come after this object is gone.
  struct Calls {
    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;
    int inHost = 0;  // threads inside the host's messenger right now
    std::uint64_t next = 0;
    std::map<std::uint64_t, channel::BinaryReply> open;
  };

  // Counts the caller in as a user of the host's messenger; false once closed.
  bool enter() const;
  void leave() const;

  channel::BinaryMessenger& host_;
  std::shared_ptr<Calls> calls_;
};

}  // namespace ondrel
