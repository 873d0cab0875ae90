#include "app/digest.h"

// The whole of XXH3 compiled here (static functions): nothing to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cerrno>
#include <new>

#ifdef CONFMERGE_DIGEST_AVX2
#include <cpuid.h>
#endif

#include "app/digest_avx2.h"
#include "app/file_bytes.h"
#include "platform/writeback_ahead.h"

namespace confmerge {

#ifndef CONFMERGE_DIGEST_AVX2
// Without the build for AVX2 (another processor), this one serves alone.
namespace avx2 {
bool usable() { return false; }
void update(void*, const void*, std::size_t) {}
void whole(const void*, std::size_t, std::uint64_t*, std::uint64_t*) {}
}  // namespace avx2
#else
// The processor has AVX2 and the system keeps its registers (the OSXSAVE
// and AVX bits, and the SSE and AVX state in XCR0): three questions to the
// processor, where the compiler's own test asks a dozen.
bool avx2::usable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0 || a < 7) return false;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((c & kOsxsave) == 0 || (c & kAvx) == 0) return false;
  unsigned xcr0 = 0, high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 5)) != 0;
}
#endif

namespace {

// The build for AVX2 only for pieces of a file's size: each question to
// the processor traps to the host under a hypervisor (the three cost a
// run about 10 microseconds), and only megabytes pay that back. The
// digest is the same whichever build takes a piece.
constexpr std::size_t kLargePiece = std::size_t{64} << 10;

bool use_avx2(std::size_t n) {
  if (n < kLargePiece) return false;
  static const bool yes = avx2::usable();
  return yes;
}

}  // namespace

struct DigestMaker::State {
  XXH3_state_t* xxh = nullptr;
};

DigestMaker::DigestMaker() : state_(std::make_unique<State>()) {
  state_->xxh = XXH3_createState();
  if (state_->xxh == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(state_->xxh);
}

DigestMaker::~DigestMaker() {
  // The unique_ptr frees only State, not the XXH3 state it points to.
  XXH3_freeState(state_->xxh);
}

void DigestMaker::add(const void* bytes, std::size_t n) {
  if (use_avx2(n)) {
    avx2::update(state_->xxh, bytes, n);
  } else {
    XXH3_128bits_update(state_->xxh, bytes, n);
  }
}

Digest DigestMaker::digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return Digest{h.high64, h.low64};
}

Digest digest_of(std::string_view bytes) {
  if (use_avx2(bytes.size())) {
    Digest d;
    avx2::whole(bytes.data(), bytes.size(), &d.high, &d.low);
    return d;
  }
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return Digest{h.high64, h.low64};
}

std::string Digest::text() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  // Digit i counts from the low end of each half: with high == 0x1f, out[15] is 'f' and out[14] is
  // '1'.
  for (int i = 0; i < 16; ++i) {
    out[static_cast<std::size_t>(15 - i)] = kHex[(high >> (4 * i)) & 15];
    out[static_cast<std::size_t>(31 - i)] = kHex[(low >> (4 * i)) & 15];
  }
  return out;
}

std::optional<Digest> Digest::parse(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  Digest d;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    // Upper-case digits give -1 too, so only the form text() writes is accepted.
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return std::nullopt;
    std::uint64_t& half = i < 16 ? d.high : d.low;
    // Sixteen shifts of 4 bits fill a half exactly, so no digit is pushed out.
    half = half << 4 | static_cast<std::uint64_t>(v);
  }
  return d;
}

namespace {

// A copy is written in whole write blocks (platform::kWriteBlock), but the
// copy of a file of more than this in kCopyBlock: on a virtual machine the
// kernel's larger runs of pages for hundreds of megabytes came from memory
// the host had yet to give it, and a --undo of a 1 GiB file took three
// times as long (1.0 s against 0.3 s).
constexpr std::int64_t kLargeCopy = std::int64_t{16} << 20;

// Reads `from` a block of `size` bytes at a time, handing each block to
// `take`; the digest of all of it. errno value, kStopped, or 0;
// *read_failed as copy_with_digest says.
template <typename Take>
int each_block(platform::File& from, std::size_t size, Digest* out, bool* read_failed,
               const GoOn& go_on, Take take) {
  *read_failed = false;
  DigestMaker maker;
  // Each read fills what is used next: no need to clear it first.
  const auto block = std::make_unique_for_overwrite<char[]>(size);
  for (std::uint64_t offset = 0;;) {
    if (go_on && !go_on()) return kStopped;
    const platform::IoResult r = from.read_at(offset, block.get(), size);
    if (r.error != 0) {
      *read_failed = true;
      return r.error;
    }
    if (r.bytes == 0) break;
    maker.add(block.get(), r.bytes);
    if (const int e = take(offset, block.get(), r.bytes)) return e;
    offset += r.bytes;
  }
  *out = maker.digest();
  return 0;
}

}  // namespace

int digest_file(platform::File& file, Digest* out, const GoOn& go_on) {
  bool read_failed = false;
  return each_block(file, kCopyBlock, out, &read_failed, go_on,
                    [](std::uint64_t, const char*, std::size_t) { return 0; });
}

int copy_with_digest(platform::File& from, platform::File& to, Digest* out, bool* read_failed,
                     const GoOn& go_on) {
  platform::WritebackAhead ahead(to);
  // (A length that cannot be told is no large file: the read fails soon.)
  int err = 0;
  const std::size_t size = from.length(&err) > kLargeCopy ? kCopyBlock : platform::kWriteBlock;
  return each_block(from, size, out, read_failed, go_on,
                    [&to, &ahead](std::uint64_t offset, const char* bytes, std::size_t n) {
                      const platform::IoResult w = to.write_at(offset, bytes, n);
                      if (w.bytes != n) return w.error != 0 ? w.error : ENOSPC;
                      ahead.wrote(offset, offset + n);
                      return 0;
                    });
}

}  // namespace confmerge
