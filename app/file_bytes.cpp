#include "app/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/replace.h"

namespace confmerge {

int read_all(platform::Env& env, std::string_view name, std::string* bytes) {
  bytes->clear();
  int err = 0;
  std::unique_ptr<platform::File> file = env.open_shared(name, &err);
  if (!file) return err != 0 ? err : ENOENT;
  std::int64_t length = file->length(&err);
  if (length < 0) return err;
  bytes->resize(static_cast<std::size_t>(length));
  platform::IoResult r = file->read_at(0, bytes->data(), bytes->size());
  if (r.error != 0) return r.error;
  bytes->resize(r.bytes);
  return 0;
}

int ByteSource::write_to(platform::File& to, bool* source_failed) const {
  *source_failed = false;
  if (file_ != nullptr) return file_->copy_to(to, 0, source_failed).error;
  if (bytes_.empty()) return 0;
  platform::IoResult w = to.write_at(0, bytes_.data(), bytes_.size());
  if (w.bytes == bytes_.size()) return 0;
  return w.error != 0 ? w.error : ENOSPC;
}

bool same_bytes(platform::File& a, platform::File& b, int* error) {
  int err = 0;
  auto failed = [&](int e) {
    if (error != nullptr) *error = e != 0 ? e : EIO;
    return false;
  };
  if (error != nullptr) *error = 0;
  const std::int64_t length = a.length(&err);
  if (length < 0) return failed(err);
  const std::int64_t other = b.length(&err);
  if (other < 0) return failed(err);
  if (other != length) return false;
  // Not cleared first: small files touch only the pages they are read into.
  const auto blocks = std::make_unique_for_overwrite<char[]>(2 * kCopyBlock);
  char* const in_a = blocks.get();
  char* const in_b = blocks.get() + kCopyBlock;
  for (std::uint64_t offset = 0;;) {
    platform::IoResult ra = a.read_at(offset, in_a, kCopyBlock);
    if (ra.error != 0) return failed(ra.error);
    platform::IoResult rb = b.read_at(offset, in_b, kCopyBlock);
    if (rb.error != 0) return failed(rb.error);
    if (ra.bytes != rb.bytes) return false;
    if (ra.bytes == 0) return true;
    if (std::memcmp(in_a, in_b, ra.bytes) != 0) return false;
    offset += ra.bytes;
  }
}

bool same_bytes(platform::File& a, platform::Env& env, std::string_view name, int* error) {
  int err = 0;
  if (error != nullptr) *error = 0;
  std::unique_ptr<platform::File> b = env.open_shared(name, &err);
  if (b == nullptr) {
    // A missing file holds nothing the same; one that is there and cannot
    // be opened is a failure to compare.
    if (error != nullptr && err != ENOENT) *error = err != 0 ? err : EIO;
    return false;
  }
  return same_bytes(a, *b, error);
}

int replace_file(platform::Env& env, std::string_view target, std::string_view temp,
                 const ByteSource& source, bool* source_failed) {
  bool from_source = false;
  const platform::Replaced replaced = platform::replace_file(
      env, target, temp, [&](platform::File& out) { return source.write_to(out, &from_source); });
  if (source_failed != nullptr) *source_failed = replaced.failed == platform::ReplaceStep::Fill && from_source;
  return replaced.error;
}

}  // namespace confmerge
