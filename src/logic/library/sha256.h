#pragma once

#include <cstddef>
#include <string>

struct evp_md_st;
struct evp_md_ctx_st;

namespace ondrel {

// One SHA-256 computation after another on one thread. The algorithm is fetched once: an
// implicit fetch on every start shows up on small files.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void start();
  void add(const unsigned char* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits.
  std::string finishHex();

private:
  evp_md_st* md_ = nullptr;
  evp_md_ctx_st* context_ = nullptr;
};

}  // namespace ondrel
