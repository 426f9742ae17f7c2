/*
 * Computes SHA-256 through OpenSSL's EVP interface, with one fetched algorithm and one context
 * reused for each computation: start, any number of add calls, then finishHex, after which start
 * must come again.
 */
#include "logic/library/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace ondrel {

Sha256::Sha256() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), context_(EVP_MD_CTX_new()) {
  if (md_ == nullptr || context_ == nullptr) {
    // The destructor does not run when the constructor throws, so whichever of the two was
    // obtained is freed here; both calls accept null.
    EVP_MD_free(md_);
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_);
  EVP_MD_free(md_);
}

void Sha256::start() {
  if (EVP_DigestInit_ex(context_, md_, nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not start");
  }
}

void Sha256::add(const unsigned char* data, std::size_t size) {
  if (EVP_DigestUpdate(context_, data, size) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
}

std::string Sha256::finishHex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, raw.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 becomes "a7".
    hex += kHex[raw[i] >> 4];
    hex += kHex[raw[i] & 0x0f];
  }
  return hex;
}

}  // namespace ondrel
