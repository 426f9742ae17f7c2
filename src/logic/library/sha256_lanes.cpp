/*
 * Hashes sixteen independent SHA-256 streams, keeping for each lane a column of state_ and a count
 * of the bytes added. addBlocks advances many lanes, either in one AVX-512 pass or lane by lane in
 * portable code; addBlocksToLane and finish copy one lane's column out and use compressBlocks,
 * which picks the SHA instructions if the processor has them. All these paths compute the same
 * function on the same state, so they can be mixed within a stream. Only whole blocks go in until
 * finish, which takes the remainder, pads it and resets the lane.
 */
#include "logic/library/sha256_lanes.h"

#include <cstring>

// Not on 64-bit Windows: GCC there does not align the stack for spilled 512-bit vectors.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define ONDREL_SHA256_LANES_AVX512 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace ondrel {

namespace {

// One constant per round. The code for the SHA instructions loads four neighbours at a time, so
// order and spacing matter.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31, because a shift by 32 is undefined; the callers here use 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// SHA-256 reads its words most significant byte first, whatever the processor's order: bytes 00 00
// 01 02 give 258.
std::uint32_t bigEndian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// One block into one stream's state.
void compress(std::uint32_t state[8], const unsigned char* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = bigEndian(block + 4 * i);
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Sums wrap modulo 2^32, as the algorithm demands; unsigned arithmetic guarantees it.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The rounds' result is added to the state from before the block, which chains each block to the
  // ones ahead of it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#ifdef ONDREL_SHA256_LANES_AVX512

// GCC's vector headers pass an undefined value as the ignored operand of each masked operation,
// which its optimiser then reports as possibly uninitialised wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Allows these instructions in the marked functions alone, so the rest still runs on processors
// without them. A marked function may be called only after processorHasLanes has said yes.
#define ONDREL_LANES_TARGET __attribute__((target("avx512f,avx512bw")))

using Vector = __m512i;

ONDREL_LANES_TARGET inline Vector xor3(Vector a, Vector b, Vector c) {
  // The constant is a truth table indexed by the three input bits: 0x96 has bits 1, 2, 4 and 7
  // set, the indexes with an odd number of ones.
  return _mm512_ternarylogic_epi32(a, b, c, 0x96);
}

// Row i of the sixteen lanes' blocks in, word i of every lane out: lane l's block is row l, and
// out[w] holds word w of lanes 0..15.
ONDREL_LANES_TARGET inline void transpose(Vector rows[16]) {
  // The first two steps transpose 4 by 4 words inside each 128-bit part: pairs of rows are
  // interleaved by word, then pairs of those by 64 bits. After them u[0] starts with word 0 of
  // rows 0, 1, 2 and 3.
  Vector t[16];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_epi32(rows[2 * i], rows[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi32(rows[2 * i], rows[2 * i + 1]);
  }
  Vector u[16];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    u[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  // u[4i + j] holds, in its 128-bit part k, word 4k + j of rows 4i..4i+3.
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    // 0x44 takes parts 0 and 1 of both operands, 0xEE parts 2 and 3. Below, 0x88 takes parts 0 and
    // 2, 0xDD parts 1 and 3. For j = 0, low01 holds words 0 and 4 of rows 0..3, then of rows 4..7;
    // 0x88 keeps the word 0 parts, and with low23 rows[0] becomes word 0 of all sixteen rows.
    const Vector low01 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x44);
    const Vector low23 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x44);
    const Vector high01 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xEE);
    const Vector high23 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xEE);
    rows[j] = _mm512_shuffle_i32x4(low01, low23, 0x88);
    rows[4 + j] = _mm512_shuffle_i32x4(low01, low23, 0xDD);
    rows[8 + j] = _mm512_shuffle_i32x4(high01, high23, 0x88);
    rows[12 + j] = _mm512_shuffle_i32x4(high01, high23, 0xDD);
  }
}

// Every pointer in data must be readable for `blocks` blocks, including those of lanes not in
// taking, since all sixteen are loaded. The data may lie at any address, but state must be 64-byte
// aligned for the aligned loads and stores.
ONDREL_LANES_TARGET void addBlocksVector(std::uint32_t state[8][Sha256Lanes::kLanes],
                                         const unsigned char* const data[Sha256Lanes::kLanes], __mmask16 taking,
                                         std::size_t blocks) {
  // Arguments run from the highest byte down, so the last four say that byte 0 comes from byte 3,
  // byte 1 from 2 and so on: each 32-bit word is reversed into big-endian reading.
  const Vector byteSwap = _mm512_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9,
                                          10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0,
                                          1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  Vector s[8];
  for (int i = 0; i < 8; ++i) {
    s[i] = _mm512_load_si512(state[i]);
  }
  for (std::size_t block = 0; block < blocks; ++block) {
    Vector w[16];
#pragma GCC unroll 16
    for (std::size_t lane = 0; lane < Sha256Lanes::kLanes; ++lane) {
      w[lane] = _mm512_shuffle_epi8(_mm512_loadu_si512(data[lane] + block * Sha256Lanes::kBlock), byteSwap);
    }
    transpose(w);
    Vector a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      if (i >= 16) {
        // Only the last sixteen schedule words are kept, as a ring, and w[i & 15] still holds word
        // i - 16 when it is updated. For i = 16, slot 0 gains word 9 and the mixes of words 1 and
        // 14.
        const Vector w15 = w[(i - 15) & 15];
        const Vector w2 = w[(i - 2) & 15];
        const Vector s0 = xor3(_mm512_ror_epi32(w15, 7), _mm512_ror_epi32(w15, 18), _mm512_srli_epi32(w15, 3));
        const Vector s1 = xor3(_mm512_ror_epi32(w2, 17), _mm512_ror_epi32(w2, 19), _mm512_srli_epi32(w2, 10));
        w[i & 15] = _mm512_add_epi32(_mm512_add_epi32(w[i & 15], s0), _mm512_add_epi32(w[(i - 7) & 15], s1));
      }
      const Vector sum1 = xor3(_mm512_ror_epi32(e, 6), _mm512_ror_epi32(e, 11), _mm512_ror_epi32(e, 25));
      // 0xCA takes the bit of f where e is 1 and of g where e is 0, the same as (e & f) ^ (~e & g)
      // in compress.
      const Vector choice = _mm512_ternarylogic_epi32(e, f, g, 0xCA);
      const Vector t1 = _mm512_add_epi32(_mm512_add_epi32(h, _mm512_add_epi32(w[i & 15], _mm512_set1_epi32(kRound[i]))),
                                         _mm512_add_epi32(sum1, choice));
      const Vector sum0 = xor3(_mm512_ror_epi32(a, 2), _mm512_ror_epi32(a, 13), _mm512_ror_epi32(a, 22));
      // 0xE8 sets a bit where at least two of a, b and c have it.
      const Vector majority = _mm512_ternarylogic_epi32(a, b, c, 0xE8);
      h = g;
      g = f;
      f = e;
      e = _mm512_add_epi32(d, t1);
      d = c;
      c = b;
      b = a;
      a = _mm512_add_epi32(t1, _mm512_add_epi32(sum0, majority));
    }
    s[0] = _mm512_add_epi32(s[0], a);
    s[1] = _mm512_add_epi32(s[1], b);
    s[2] = _mm512_add_epi32(s[2], c);
    s[3] = _mm512_add_epi32(s[3], d);
    s[4] = _mm512_add_epi32(s[4], e);
    s[5] = _mm512_add_epi32(s[5], f);
    s[6] = _mm512_add_epi32(s[6], g);
    s[7] = _mm512_add_epi32(s[7], h);
  }
  // A lane without data read some other lane's blocks; its state stays what it was.
  for (int i = 0; i < 8; ++i) {
    _mm512_store_si512(state[i], _mm512_mask_blend_epi32(taking, _mm512_load_si512(state[i]), s[i]));
  }
}

#define ONDREL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// One stream's blocks with the processor's SHA instructions: four rounds per step, the state
// held as ABEF and CDGH as the instructions want it.
ONDREL_SHA_TARGET void compressWithShaInstructions(std::uint32_t state[8], const unsigned char* data,
                                                   std::size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The names list words from the highest to the lowest, so state[0], a, is the low end of dcba.
  // The shuffles below regroup the two halves into the order the instructions take.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (std::size_t block = 0; block < blocks; ++block, data += Sha256Lanes::kBlock) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i message[4];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      // message is a ring of four vectors holding sixteen schedule words; group g uses words 4g to
      // 4g + 3.
      __m128i& current = message[group & 3];
      if (group < 4) {
        current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byteSwap);
      }
      __m128i words = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      // Two rounds, using the low two words. The result is the new ABEF while the old ABEF serves
      // as the new CDGH, so the variables swap roles here and swap back at the second call.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
      // Completes the next group's words. At group 3 the shifted pair supplies words 9 to 12,
      // which are the words seven back from 16 to 19. It must run before the msg1 step below,
      // which overwrites the vector of group - 1 read here.
      if (group >= 3 && group <= 14) {
        __m128i& following = message[(group + 1) & 3];
        following = _mm_add_epi32(following, _mm_alignr_epi8(current, message[(group - 1) & 3], 4));
        following = _mm_sha256msg2_epu32(following, current);
      }
      // Moves the upper two words down for the second pair of rounds.
      words = _mm_shuffle_epi32(words, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
      // Begins the words needed three groups later, in the slot of words no longer used as they
      // are: group 1 starts 16 to 19 and group 12 starts 60 to 63, the last.
      if (group >= 1 && group <= 12) {
        __m128i& previous = message[(group - 1) & 3];
        previous = _mm_sha256msg1_epu32(previous, current);
      }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the regrouping from the top, so the state goes back in the order a to h.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool processorHasShaInstructions() {
  // Asked of the processor directly: not every compiler's feature test knows the SHA
  // instructions by name.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // A zero return means the processor does not offer that leaf, so its registers tell nothing.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  // All three are required, as ONDREL_SHA_TARGET lets the function use the SSSE3 and SSE4.1
  // shuffles and blends as well.
  return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

bool processorHasLanes() {
  __builtin_cpu_init();
  // Must cover each feature named in ONDREL_LANES_TARGET; the byte shuffle on 512 bits belongs to
  // avx512bw.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

#endif

// One stream's blocks, by the fastest means this processor has.
void compressBlocks(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
#ifdef ONDREL_SHA256_LANES_AVX512
  // Asked once per process; the initialisation of a local static is thread-safe.
  static const bool sha = processorHasShaInstructions();
  if (sha) {
    compressWithShaInstructions(state, data, blocks);
    return;
  }
#endif
  for (std::size_t block = 0; block < blocks; ++block) {
    compress(state, data + block * Sha256Lanes::kBlock);
  }
}

}  // namespace

bool Sha256Lanes::vectorised() {
#ifdef ONDREL_SHA256_LANES_AVX512
  static const bool has = processorHasLanes();
  return has;
#else
  return false;
#endif
}

// A request for the vector pass counts only where the processor has it, so addBlocks can rely on
// vectorPass_ alone. Every lane is started, ready for data at once.
Sha256Lanes::Sha256Lanes(bool vectorPass) : vectorPass_(vectorPass && vectorised()) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    start(lane);
  }
}

void Sha256Lanes::start(std::size_t lane) {
  for (int i = 0; i < 8; ++i) {
    state_[i][lane] = kStart[i];
  }
  bytes_[lane] = 0;
}

void Sha256Lanes::addBlocks(const Blocks& data, std::size_t blocks) {
  if (blocks == 0) {
    return;
  }
#ifdef ONDREL_SHA256_LANES_AVX512
  if (vectorPass_) {
    const unsigned char* any = nullptr;
    __mmask16 taking = 0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      if (data[lane] != nullptr) {
        any = data[lane];
        // Bit l stands for lane l: data in lanes 0 and 3 gives 9.
        taking = static_cast<__mmask16>(taking | (1u << lane));
        bytes_[lane] += blocks * kBlock;
      }
    }
    if (any == nullptr) {
      return;
    }
    // The pass loads from all sixteen pointers, so an empty lane borrows one known to cover
    // `blocks` blocks. Its result is thrown away by the mask, and its byte count was not raised
    // above.
    Blocks from = data;
    for (const unsigned char*& lane : from) {
      if (lane == nullptr) {
        lane = any;
      }
    }
    addBlocksVector(state_, from.data(), taking, blocks);
    return;
  }
#endif
  addBlocksOneByOne(data, blocks);
}

void Sha256Lanes::addBlocksOneByOne(const Blocks& data, std::size_t blocks) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    if (data[lane] == nullptr) {
      continue;
    }
    // state_ keeps a lane's words one row apart, while compress wants them side by side, so they
    // are copied out and back.
    std::uint32_t state[8];
    for (int i = 0; i < 8; ++i) {
      state[i] = state_[i][lane];
    }
    for (std::size_t block = 0; block < blocks; ++block) {
      compress(state, data[lane] + block * kBlock);
    }
    for (int i = 0; i < 8; ++i) {
      state_[i][lane] = state[i];
    }
    bytes_[lane] += blocks * kBlock;
  }
}

void Sha256Lanes::addBlocksToLane(std::size_t lane, const unsigned char* data, std::size_t blocks) {
  std::uint32_t state[8];
  for (int i = 0; i < 8; ++i) {
    state[i] = state_[i][lane];
  }
  compressBlocks(state, data, blocks);
  for (int i = 0; i < 8; ++i) {
    state_[i][lane] = state[i];
  }
  bytes_[lane] += blocks * kBlock;
}

Sha256Lanes::Digest Sha256Lanes::finish(std::size_t lane, const unsigned char* data, std::size_t size) {
  std::uint32_t state[8];
  for (int i = 0; i < 8; ++i) {
    state[i] = state_[i][lane];
  }
  // Taken before size is cut down below, since the length in the padding covers the whole stream
  // without the padding itself.
  const std::uint64_t total = bytes_[lane] + size;
  const std::size_t whole = size / kBlock;
  compressBlocks(state, data, whole);
  data += whole * kBlock;
  size -= whole * kBlock;
  // The rest, the end mark and the length in bits, in one block or two.
  unsigned char last[2 * kBlock] = {};
  // data may be null when nothing is left, and memcpy must not be given a null pointer even for 0
  // bytes.
  if (size > 0) {
    std::memcpy(last, data, size);
  }
  last[size] = 0x80;
  // The mark takes 1 byte and the length 8. With 55 bytes left, 55 + 9 = 64 fits one block; with
  // 56 it is 65 and takes two. The bytes between stay zero.
  const std::size_t length = size + 1 + 8 <= kBlock ? kBlock : 2 * kBlock;
  const std::uint64_t bits = total * 8;
  for (int i = 0; i < 8; ++i) {
    // Big-endian, in the last 8 bytes: a 3-byte stream has 24 bits, so the final byte is 24 and
    // the seven before it are 0.
    last[length - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  compressBlocks(state, last, length / kBlock);
  Digest digest{};
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<unsigned char>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<unsigned char>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<unsigned char>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<unsigned char>(state[i]);
  }
  // Resets state and count, so bytes(lane) is 0 from here and the old stream cannot be continued.
  start(lane);
  return digest;
}

std::string Sha256Lanes::finishHex(std::size_t lane, const unsigned char* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Digest digest = finish(lane, data, size);
  std::string hex(2 * digest.size(), '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace ondrel
