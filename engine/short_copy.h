// Copies and blank fills of a few bytes, done in place, and the length of
// a field without its trailing blanks.
//
// A record's narrow fields are a few bytes each (a deletion mark, a line
// code of four, a number), and most line texts are a few dozen bytes: a call
// into the library's general copy costs more than the copy itself at those
// sizes, and the engine makes one per field of every record it touches.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace confmerge {

// The length of `p[0, n)` without trailing blanks: most of a line's field
// is trailing blanks, passed over 32 bytes at a time, then eight.
inline std::uint32_t trimmed_length(const char* p, std::size_t n) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  while (n >= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + n - 32, 32);
    if (((w[0] ^ kBlanks) | (w[1] ^ kBlanks) | (w[2] ^ kBlanks) | (w[3] ^ kBlanks)) != 0) break;
    n -= 32;
  }
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    if (w != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return static_cast<std::uint32_t>(n);
}

// dest[0, n) = src[0, n); the two do not overlap.
inline void copy_short(char* dest, const char* src, std::size_t n) {
  if (n > 16) {
    if (n > 64) {
      std::memcpy(dest, src, n);
      return;
    }
    // 17 to 64 bytes: sixteen-byte moves from both ends, overlapping in the
    // middle, all loaded before any is stored.
    char a[16], b[16], c[16], d[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    if (n > 32) {
      std::memcpy(c, src + 16, 16);
      std::memcpy(d, src + n - 32, 16);
      std::memcpy(dest + 16, c, 16);
      std::memcpy(dest + n - 32, d, 16);
    }
    std::memcpy(dest, a, 16);
    std::memcpy(dest + n - 16, b, 16);
  } else if (n >= 8) {
    // Two eight-byte moves that overlap in the middle.
    std::uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dest, &head, 8);
    std::memcpy(dest + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dest, &head, 4);
    std::memcpy(dest + n - 4, &tail, 4);
  } else if (n > 0) {
    // One to three bytes: the first, the middle and the last cover them.
    const char a = src[0], b = src[n / 2], c = src[n - 1];
    dest[0] = a;
    dest[n / 2] = b;
    dest[n - 1] = c;
  }
}

// dest[0, n) = blanks.
inline void blank_short(char* dest, std::size_t n) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  if (n > 16) {
    if (n > 64) {
      std::memset(dest, ' ', n);
      return;
    }
    const std::uint64_t blanks[2] = {kBlanks, kBlanks};
    std::memcpy(dest, blanks, 16);
    std::memcpy(dest + n - 16, blanks, 16);
    if (n > 32) {
      std::memcpy(dest + 16, blanks, 16);
      std::memcpy(dest + n - 32, blanks, 16);
    }
  } else if (n >= 8) {
    std::memcpy(dest, &kBlanks, 8);
    std::memcpy(dest + n - 8, &kBlanks, 8);
  } else if (n >= 4) {
    std::memcpy(dest, &kBlanks, 4);
    std::memcpy(dest + n - 4, &kBlanks, 4);
  } else if (n > 0) {
    dest[0] = ' ';
    dest[n / 2] = ' ';
    dest[n - 1] = ' ';
  }
}

// The width pad_short lays out.
inline constexpr std::size_t kPadWidth = 64;

// dest[0, kPadWidth) = src[0, n) and then blanks, for n <= kPadWidth. All of
// src[0, kPadWidth) is read (the bytes past n are not used). A run of texts
// whose lengths differ from one to the next is laid out without a branch
// on the length: a mispredicted branch costs more than the copy.
inline void pad_short(char* dest, const char* src, std::size_t n) {
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i length = _mm_set1_epi8(static_cast<char>(n));  // n <= 64: no sign
  __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (std::size_t b = 0; b < kPadWidth; b += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + b));
    const __m128i text = _mm_cmplt_epi8(index, length);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + b),
                     _mm_or_si128(_mm_and_si128(text, bytes), _mm_andnot_si128(text, blanks)));
    index = _mm_add_epi8(index, _mm_set1_epi8(16));
  }
#else
  copy_short(dest, src, n);
  blank_short(dest + n, kPadWidth - n);
#endif
}

}  // namespace confmerge
