#include "app/edit_script.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <vector>

namespace confmerge {

namespace {

// The fewest steps of one split point's search before it settles for the
// furthest point reached; it grows with the square root of the lines.
constexpr long kLeastSearch = 256;

// Myers' search on two sequences, marking what the shortest edit removes
// from the first and adds from the second. Positions are absolute: a box
// is [x_lo, x_hi) of the first and [y_lo, y_hi) of the second; diagonal k
// holds the points with x - y == k.
class Matcher {
 public:
  Matcher(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
          std::vector<bool>* removed, std::vector<bool>* added)
      : a_(a),
        b_(b),
        removed_(*removed),
        added_(*added),
        offset_(static_cast<long>(b.size()) + 1),
        forward_(a.size() + b.size() + 3),
        backward_(a.size() + b.size() + 3) {
    const auto lines = static_cast<unsigned long>(a.size() + b.size());
    limit_ = std::max(kLeastSearch, 1L << ((std::bit_width(lines) + 1) / 2));
  }

  void run() {
    struct Box {
      long x_lo, x_hi, y_lo, y_hi;
    };
    std::vector<Box> boxes{{0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size())}};
    while (!boxes.empty()) {
      Box box = boxes.back();
      boxes.pop_back();
      // What the two share at either end is kept.
      while (box.x_lo < box.x_hi && box.y_lo < box.y_hi && a_[box.x_lo] == b_[box.y_lo]) {
        ++box.x_lo;
        ++box.y_lo;
      }
      while (box.x_lo < box.x_hi && box.y_lo < box.y_hi &&
             a_[box.x_hi - 1] == b_[box.y_hi - 1]) {
        --box.x_hi;
        --box.y_hi;
      }
      if (box.x_lo == box.x_hi || box.y_lo == box.y_hi) {
        mark(box.x_lo, box.x_hi, box.y_lo, box.y_hi);
        continue;
      }
      long x = 0, y = 0;
      split(box.x_lo, box.x_hi, box.y_lo, box.y_hi, &x, &y);
      if ((x == box.x_lo && y == box.y_lo) || (x == box.x_hi && y == box.y_hi)) {
        // No point inside to split at: everything in the box changes.
        mark(box.x_lo, box.x_hi, box.y_lo, box.y_hi);
        continue;
      }
      boxes.push_back({x, box.x_hi, y, box.y_hi});
      boxes.push_back({box.x_lo, x, box.y_lo, y});
    }
  }

 private:
  void mark(long x_lo, long x_hi, long y_lo, long y_hi) {
    for (long x = x_lo; x < x_hi; ++x) removed_[static_cast<std::size_t>(x)] = true;
    for (long y = y_lo; y < y_hi; ++y) added_[static_cast<std::size_t>(y)] = true;
  }

  long& fwd(long k) { return forward_[static_cast<std::size_t>(k + offset_)]; }
  long& bwd(long k) { return backward_[static_cast<std::size_t>(k + offset_)]; }
  std::uint32_t a(long x) const { return a_[static_cast<std::size_t>(x)]; }
  std::uint32_t b(long y) const { return b_[static_cast<std::size_t>(y)]; }

  // A point (*x, *y) on a shortest path through the box, found by
  // searching from both corners until the searches meet; after limit_
  // steps, the furthest point either search has reached.
  void split(long x_lo, long x_hi, long y_lo, long y_hi, long* x_out, long* y_out) {
    const long k_min = x_lo - y_hi, k_max = x_hi - y_lo;
    const long f_mid = x_lo - y_lo, b_mid = x_hi - y_hi;
    const bool odd = ((f_mid - b_mid) & 1) != 0;
    long f_min = f_mid, f_max = f_mid, b_min = b_mid, b_max = b_mid;
    fwd(f_mid) = x_lo;
    bwd(b_mid) = x_hi;
    for (long step = 1;; ++step) {
      // Forward one more edit; each diagonal's edge gets a value no path
      // takes, so the edge diagonals need no test.
      if (f_min > k_min) fwd(--f_min - 1) = -1; else ++f_min;
      if (f_max < k_max) fwd(++f_max + 1) = -1; else --f_max;
      for (long k = f_max; k >= f_min; k -= 2) {
        const long low = fwd(k - 1), high = fwd(k + 1);
        long x = low >= high ? low + 1 : high;
        long y = x - k;
        while (x < x_hi && y < y_hi && a(x) == b(y)) {
          ++x;
          ++y;
        }
        fwd(k) = x;
        if (odd && b_min <= k && k <= b_max && bwd(k) <= x) {
          *x_out = x;
          *y_out = y;
          return;
        }
      }
      // Backward one more edit.
      if (b_min > k_min) bwd(--b_min - 1) = std::numeric_limits<long>::max(); else ++b_min;
      if (b_max < k_max) bwd(++b_max + 1) = std::numeric_limits<long>::max(); else --b_max;
      for (long k = b_max; k >= b_min; k -= 2) {
        const long low = bwd(k - 1), high = bwd(k + 1);
        long x = low < high ? low : high - 1;
        long y = x - k;
        while (x > x_lo && y > y_lo && a(x - 1) == b(y - 1)) {
          --x;
          --y;
        }
        bwd(k) = x;
        if (!odd && f_min <= k && k <= f_max && x <= fwd(k)) {
          *x_out = x;
          *y_out = y;
          return;
        }
      }
      if (step >= limit_) {
        furthest(x_lo, x_hi, y_lo, y_hi, f_min, f_max, b_min, b_max, x_out, y_out);
        return;
      }
    }
  }

  // The point either search has carried furthest from its corner.
  void furthest(long x_lo, long x_hi, long y_lo, long y_hi, long f_min, long f_max, long b_min,
                long b_max, long* x_out, long* y_out) {
    long f_best = -1, fx = x_lo, fy = y_lo;
    for (long k = f_max; k >= f_min; k -= 2) {
      long x = std::min(fwd(k), x_hi), y = x - k;
      if (y > y_hi) {
        x = y_hi + k;
        y = y_hi;
      }
      if (x + y > f_best) {
        f_best = x + y;
        fx = x;
        fy = y;
      }
    }
    long b_best = std::numeric_limits<long>::max(), bx = x_hi, by = y_hi;
    for (long k = b_max; k >= b_min; k -= 2) {
      long x = std::max(bwd(k), x_lo), y = x - k;
      if (y < y_lo) {
        x = y_lo + k;
        y = y_lo;
      }
      if (x + y < b_best) {
        b_best = x + y;
        bx = x;
        by = y;
      }
    }
    const bool forward_went_further = (x_hi + y_hi) - b_best < f_best - (x_lo + y_lo);
    *x_out = forward_went_further ? fx : bx;
    *y_out = forward_went_further ? fy : by;
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::vector<bool>& removed_;
  std::vector<bool>& added_;
  long offset_;
  std::vector<long> forward_;
  std::vector<long> backward_;
  long limit_;
};

}  // namespace

EditScript edit_script(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                       std::uint32_t distinct) {
  EditScript script;
  script.removed.assign(a.size(), false);
  script.added.assign(b.size(), false);
  // A line the other side lacks is changed whatever else is: the search
  // runs on the others alone.
  std::vector<unsigned char> seen(distinct, 0);  // bit 0: in a, bit 1: in b
  for (std::uint32_t id : a) seen[id] |= 1;
  for (std::uint32_t id : b) seen[id] |= 2;
  std::vector<std::uint32_t> shared_a, shared_b;
  std::vector<std::size_t> at_a, at_b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (seen[a[i]] == 3) {
      shared_a.push_back(a[i]);
      at_a.push_back(i);
    } else {
      script.removed[i] = true;
    }
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (seen[b[j]] == 3) {
      shared_b.push_back(b[j]);
      at_b.push_back(j);
    } else {
      script.added[j] = true;
    }
  }
  std::vector<bool> removed(shared_a.size(), false), added(shared_b.size(), false);
  Matcher(shared_a, shared_b, &removed, &added).run();
  for (std::size_t i = 0; i < removed.size(); ++i)
    if (removed[i]) script.removed[at_a[i]] = true;
  for (std::size_t j = 0; j < added.size(); ++j)
    if (added[j]) script.added[at_b[j]] = true;
  return script;
}

}  // namespace confmerge
