#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrel {

// SHA-256 of up to sixteen streams at once, one per lane. Where the processor has 512-bit vector
// instructions, one pass of the rounds advances all sixteen: here about 4 GB/s of input in all on
// one core, against ~1.6 GB/s for one stream through the crypto library and the processor's SHA
// instructions. Elsewhere the lanes are hashed one after the other by portable code, which is
// correct but slower than the crypto library: ask vectorised() before choosing this.
class Sha256Lanes {
public:
  static constexpr std::size_t kLanes = 16;
  static constexpr std::size_t kBlock = 64;
  using Digest = std::array<unsigned char, 32>;
  using Blocks = std::array<const unsigned char*, kLanes>;

  // Whether addBlocks advances all lanes in one pass on this processor.
  static bool vectorised();

  // vectorPass: one pass for all lanes where the processor allows it; without, lane by lane.
  explicit Sha256Lanes(bool vectorPass = true);

  // Begins a new stream in the lane.
  void start(std::size_t lane);
  // Adds `blocks` whole 64-byte blocks to every lane whose pointer is set; lanes without one
  // are left as they are. A pass costs the same however few lanes take part.
  void addBlocks(const Blocks& data, std::size_t blocks);
  // Adds `blocks` whole blocks to one lane alone, with the processor's SHA instructions where it
  // has them: cheaper than a pass when only a few lanes have data.
  void addBlocksToLane(std::size_t lane, const unsigned char* data, std::size_t blocks);
  // Adds the lane's last `size` bytes (any number, whole blocks included) and gives its digest.
  // The lane is free for start() again.
  Digest finish(std::size_t lane, const unsigned char* data, std::size_t size);
  std::string finishHex(std::size_t lane, const unsigned char* data, std::size_t size);

  std::uint64_t bytes(std::size_t lane) const { return bytes_[lane]; }

private:
  void addBlocksOneByOne(const Blocks& data, std::size_t blocks);

  // Word-major: word w of every lane is one 64-byte vector.
  alignas(64) std::uint32_t state_[8][kLanes]{};
  std::uint64_t bytes_[kLanes]{};
  bool vectorPass_ = false;
};

}  // namespace ondrel
