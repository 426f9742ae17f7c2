// SHA-256 on one core, in memory: one stream at a time through the crypto library (and one lane
// advanced alone) against the sixteen-lane passes with 1..16 lanes taking part, on generated buffers that stay in the
// cache as a lane's chunks do. Tells from how many busy lanes a pass is worth it.
//
//   hash_lanes_bench [MiB per stream, default 64] [chunk KiB, default 64]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logic/library/sha256.h"
#include "logic/library/sha256_lanes.h"

namespace {

using namespace ondrel;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The best of five, so that a moment of other work on the core does not count.
template <typename Run>
double bestOfFive(Run run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t perStream = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) << 20;
  const std::size_t chunk = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64) << 10;
  if (chunk == 0 || chunk % Sha256Lanes::kBlock != 0 || perStream < chunk) {
    std::fprintf(stderr, "chunk must be a multiple of 64 bytes and no more than a stream\n");
    return 2;
  }
  // One chunk per lane, hashed over and over: the bytes a reader would have just copied in.
  std::vector<std::vector<unsigned char>> chunks(Sha256Lanes::kLanes, std::vector<unsigned char>(chunk));
  for (std::size_t lane = 0; lane < chunks.size(); ++lane) {
    for (std::size_t i = 0; i < chunk; ++i) {
      chunks[lane][i] = static_cast<unsigned char>((i * 131 + lane * 7919 + i / 4093) % 251);
    }
  }
  const std::size_t rounds = perStream / chunk;
  const double bytes = static_cast<double>(rounds * chunk);

  Sha256 sha;
  const double alone = bestOfFive([&] {
    sha.start();
    for (std::size_t r = 0; r < rounds; ++r) {
      sha.add(chunks[0].data(), chunk);
    }
    (void)sha.finishHex();
  });
  std::printf("vectorised: %s; %zu MiB per stream, chunks of %zu KiB\n", Sha256Lanes::vectorised() ? "yes" : "no",
              perStream >> 20, chunk >> 10);
  std::printf("one stream, crypto library: %.2f GB/s\n", bytes / alone / 1e9);
  Sha256Lanes one;
  const double oneLane = bestOfFive([&] {
    for (std::size_t r = 0; r < rounds; ++r) {
      one.addBlocksToLane(0, chunks[0].data(), chunk / Sha256Lanes::kBlock);
    }
  });
  std::printf("one stream, one lane alone: %.2f GB/s\n", bytes / oneLane / 1e9);
  std::printf("lanes busy  GB/s in all  against one stream\n");
  for (std::size_t busy : {1, 2, 4, 5, 6, 7, 8, 10, 12, 16}) {
    Sha256Lanes lanes;
    Sha256Lanes::Blocks data{};
    for (std::size_t lane = 0; lane < busy; ++lane) {
      data[lane] = chunks[lane].data();
    }
    const double took = bestOfFive([&] {
      for (std::size_t r = 0; r < rounds; ++r) {
        lanes.addBlocks(data, chunk / Sha256Lanes::kBlock);
      }
    });
    const double rate = bytes * static_cast<double>(busy) / took;
    std::printf("%10zu  %11.2f  %16.2f x\n", busy, rate / 1e9, rate * alone / bytes);
  }
  return 0;
}
