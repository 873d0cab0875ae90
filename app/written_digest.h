// A new output's digest made from the bytes the run writes into it, so
// that the record of what an output will hold (backups.h) need not read
// the new file back just before it is renamed into place.
//
// The new file is the run's own, made beside the output and held
// exclusively until the rename, and the copy finish writes it once, from
// its start, in order. So the digest stands while every byte written went
// where the last write ended, nothing was cut, and the file is still as
// long as what was written; anything else, and the caller reads the file
// back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "app/digest.h"
#include "platform/env.h"
#include "platform/file_wrapper.h"

namespace confmerge {

// What was written through the handle, shared with whoever asks later.
struct WrittenBytes {
  DigestMaker maker;
  std::uint64_t length = 0;
  bool in_order = true;

  // The digest of the file `file` (the one written), when what was written
  // is known to be all of it.
  std::optional<Digest> digest_of(platform::File& file) const {
    int err = 0;
    if (!in_order || file.length(&err) != static_cast<std::int64_t>(length) || err != 0)
      return std::nullopt;
    return maker.digest();
  }
};

// A file whose writes are tallied into a WrittenBytes; every call goes to
// the file itself.
class DigestedWrites final : public platform::FileWrapper {
 public:
  DigestedWrites(std::unique_ptr<platform::File> file, std::shared_ptr<WrittenBytes> tally)
      : FileWrapper(std::move(file)), tally_(std::move(tally)) {}

  platform::IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    const platform::IoResult r = target().write_at(offset, buf, n);
    if (offset != tally_->length) tally_->in_order = false;
    if (tally_->in_order && r.bytes > 0) {
      tally_->maker.add(buf, r.bytes);
      tally_->length += r.bytes;
    }
    return r;
  }
  int truncate(std::uint64_t len) override {
    if (len != tally_->length) tally_->in_order = false;
    return target().truncate(len);
  }
  // (Copying out of this file reads it: nothing is written into it there.)

 private:
  std::shared_ptr<WrittenBytes> tally_;
};

}  // namespace confmerge
