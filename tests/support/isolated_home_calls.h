#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "host/linux/system_calls.h"

namespace ondrel::testing {

// The host's system calls with a home folder and XDG folders of their own, so nothing the host
// does (inspect, the Trash) reaches the real home. Used by tests and benchmarks.
class IsolatedHomeCalls : public host::SystemCalls {
public:
  explicit IsolatedHomeCalls(const std::string& home)
      : environment_{{"HOME", home},
                     {"XDG_DATA_HOME", home + "/.local/share"},
                     {"XDG_CONFIG_HOME", home + "/.config"},
                     {"XDG_CACHE_HOME", home + "/.cache"},
                     {"XDG_STATE_HOME", home + "/.local/state"}} {}

  const char* getenv(const char* name) override {
    auto it = environment_.find(name);
    if (it != environment_.end()) {
      return it->second.c_str();
    }
    std::string text(name);
    return text == "HOME" || text.rfind("XDG_", 0) == 0 ? nullptr : std::getenv(name);
  }

private:
  std::map<std::string, std::string> environment_;
};

}  // namespace ondrel::testing
