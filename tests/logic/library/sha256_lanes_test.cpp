#include "logic/library/sha256_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "logic/sha256_of.h"

namespace ondrel {
namespace {

using testing::sha256Of;

std::string patterned(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 7)) & 0xff);
  }
  return text;
}

// Streams of every interesting length around the padding's edges, and long ones, driven through
// the lanes the way a reader drives them: every pass adds what the lanes taking part have in
// common, a lane whose stream has less than a block left finishes and takes the next stream, lanes
// with nothing to do sit passes out and so, now and then, does a lane in mid-stream (as one whose
// read came back short would) or one that advances alone. Each digest must be the crypto
// library's.
void checkStreams(bool vectorPass) {
  std::vector<std::size_t> sizes = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 70001, 131089};
  for (std::size_t i = 0; i < 40; ++i) {
    sizes.push_back(64 * i + (i * 37) % 64);
  }
  std::vector<std::string> streams;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    streams.push_back(patterned(sizes[i], static_cast<unsigned>(i)));
  }

  Sha256Lanes lanes(vectorPass);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> stream(Sha256Lanes::kLanes, kNone);
  std::vector<std::size_t> done(Sha256Lanes::kLanes, 0);
  std::vector<std::string> digests(streams.size());
  std::size_t next = 0;
  // Only ten lanes at first, so that some sit out until the queue is longer than the busy lanes.
  std::size_t open = 10;
  for (std::size_t pass = 0;; ++pass) {
    const auto sitsOut = [&](std::size_t lane) { return stream[lane] == kNone || (pass + lane) % 3 == 0; };
    for (std::size_t lane = 0; lane < open; ++lane) {
      while (stream[lane] == kNone && next < streams.size()) {
        stream[lane] = next++;
        done[lane] = 0;
        lanes.start(lane);
      }
    }
    open = Sha256Lanes::kLanes;
    std::size_t common = kNone;
    bool any = false;
    for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
      any = any || stream[lane] != kNone;
      if (!sitsOut(lane)) {
        common = std::min(common, (streams[stream[lane]].size() - done[lane]) / Sha256Lanes::kBlock);
      }
    }
    if (!any) {
      break;
    }
    if (common == kNone) {
      continue;
    }
    // Passes of at most 5 blocks, so that long streams take many.
    common = std::min<std::size_t>(common, 5);
    Sha256Lanes::Blocks data{};
    for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
      if (!sitsOut(lane)) {
        const auto* from = reinterpret_cast<const unsigned char*>(streams[stream[lane]].data()) + done[lane];
        // Now and then a lane advances alone, as one does when few lanes have data.
        if ((pass + lane) % 5 == 1) {
          lanes.addBlocksToLane(lane, from, common);
        } else {
          data[lane] = from;
        }
        done[lane] += common * Sha256Lanes::kBlock;
      }
    }
    lanes.addBlocks(data, common);
    for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
      if (stream[lane] == kNone) {
        continue;
      }
      const std::string& text = streams[stream[lane]];
      if (text.size() - done[lane] < Sha256Lanes::kBlock) {
        EXPECT_EQ(lanes.bytes(lane), done[lane]);
        digests[stream[lane]] = lanes.finishHex(lane, reinterpret_cast<const unsigned char*>(text.data()) + done[lane],
                                                text.size() - done[lane]);
        stream[lane] = kNone;
      }
    }
  }
  ASSERT_EQ(next, streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(digests[i], sha256Of(streams[i])) << "stream of " << streams[i].size() << " bytes";
  }
}

TEST(Sha256LanesTest, EveryStreamGivesTheCryptoLibrarysDigest) {
  checkStreams(true);
}

TEST(Sha256LanesTest, LaneByLaneGivesTheSameDigests) {
  checkStreams(false);
}

TEST(Sha256LanesTest, FinishTakesWholeBlocksTooAndFreesTheLane) {
  const std::string text = patterned(1000, 3);
  Sha256Lanes lanes;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(lanes.finishHex(4, reinterpret_cast<const unsigned char*>(text.data()), text.size()), sha256Of(text));
    EXPECT_EQ(lanes.bytes(4), 0u);
  }
}

}  // namespace
}  // namespace ondrel
