#pragma once

#include <openssl/evp.h>

#include <string>

namespace ondrel::testing {

// The expected digest of data, computed directly, as 64 lower-case hexadecimal digits.
inline std::string sha256Of(const std::string& data) {
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), raw, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static const char* digits = "0123456789abcdef";
    hex += digits[raw[i] >> 4];
    hex += digits[raw[i] & 15];
  }
  return hex;
}

}  // namespace ondrel::testing
