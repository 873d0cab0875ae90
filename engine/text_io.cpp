// Text import and export.
//
// The import reads its file in fixed blocks and appends each line from the
// block, or, when it does not stand whole in one, through one reused record
// image, so its memory does not grow with the file or with a line's length:
// once a line has filled the image, the rest of it is only scanned for its
// terminator. The export collects lines in one output buffer and writes it
// when full, so a file costs a few writes however many records it has.
#include "engine/text_io.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/call_stack.h"
#include "engine/failure.h"
#include "engine/line_imager.h"
#include "engine/table_file.h"
#include "platform/dos_error.h"

namespace confmerge {

namespace {

// The block text files are read in.
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr char kEof = kEndOfFileByte;

// Collects the export's bytes and writes them in whole write blocks
// (platform::kWriteBlock), the last one as far as it is filled.
class OutputBuffer {
 public:
  explicit OutputBuffer(platform::File& file) : file_(file) { buf_.reserve(platform::kWriteBlock); }

  // False when a write failed (error() then tells why); nothing more is
  // written after that.
  bool add(const char* data, std::size_t n) {
    while (n > 0) {
      const std::size_t part = std::min(n, platform::kWriteBlock - buf_.size());
      buf_.insert(buf_.end(), data, data + part);
      data += part;
      n -= part;
      if (buf_.size() == platform::kWriteBlock && !flush()) return false;
    }
    return true;
  }
  bool add(char c) { return add(&c, 1); }

  bool flush() {
    if (buf_.empty()) return true;
    bool ok = write(buf_.data(), buf_.size());
    buf_.clear();
    return ok;
  }
  int error() const { return error_; }
  // The bytes written to the file so far.
  std::uint64_t written() const { return offset_; }

 private:
  bool write(const char* data, std::size_t n) {
    platform::IoResult r = file_.write_at(offset_, data, n);
    offset_ += r.bytes;
    if (r.bytes == n) return true;
    error_ = r.error;
    return false;
  }

  platform::File& file_;
  std::vector<char> buf_;
  std::uint64_t offset_ = 0;
  int error_ = 0;
};

}  // namespace

bool APPEND_FROM_SDF(Engine& db, std::string_view file_name) {
  Frame frame(db.calls(), "APPEND_FROM_SDF");
  TableFile* t = db.require_current("APPEND_FROM_SDF");
  if (t == nullptr) return false;
  const std::string name = with_default_extension(file_name, ".txt");
  const std::uint32_t before = t->record_count();

  // A read that fails part way is not the file's end: the lines after it
  // would be lost. Each attempt takes back what the last one appended, so
  // the table holds the whole file or, after default, none of it.
  for (;;) {
    std::unique_ptr<platform::File> in;
    for (;;) {
      int err = 0;
      in = db.env().open_shared(name, &err);
      if (in) break;
      const About about{.file_name = file_name, .os_code = platform::dos_error(err, false)};
      if (db.raise(textin::kOpen, kQuitRetryDefault, about) != Answer::Retry) return false;
    }

    LineImager<TableFile> lines(*t, static_cast<std::size_t>(t->record_length() - 1));
    // Not cleared first: a small file touches only the pages it is read into.
    const auto block = std::make_unique_for_overwrite<char[]>(kReadBlock);
    int read_error = 0;
    for (std::uint64_t offset = 0;;) {
      platform::IoResult r = in->read_at(offset, block.get(), kReadBlock);
      if (r.error != 0) {
        read_error = r.error;
        break;
      }
      lines.feed(block.get(), block.get() + r.bytes);
      offset += r.bytes;
      if (r.bytes < kReadBlock) break;
    }
    in.reset();
    if (read_error == 0) {
      lines.finish();
      if (lines.appended() > 0) t->go_to(t->record_count());
      return true;
    }
    t->drop_records_after(before);
    const About about{.file_name = file_name, .os_code = platform::dos_error(read_error, false)};
    if (db.raise(textin::kRead, kQuitRetryDefault, about) != Answer::Retry) return false;
  }
}

bool COPY_TO_DELIMITED(Engine& db, std::string_view file_name,
                       std::initializer_list<std::string_view> fields, const Condition& condition) {
  Frame frame(db.calls(), "COPY_TO_DELIMITED");
  TableFile* t = db.require_current("COPY_TO_DELIMITED");
  if (t == nullptr) return false;
  const std::string name = with_default_extension(file_name, ".txt");

  // The listed fields, by name without regard to case; an unknown name
  // contributes nothing.
  std::vector<int> columns;
  for (std::string_view f : fields) {
    int index = t->field_index(f);
    if (index >= 0) columns.push_back(index);
  }

  // Whatever stood under this name is not this run's file any more.
  db.written().forget(name);
  std::unique_ptr<platform::File> out;
  for (;;) {
    int err = 0;
    out = db.env().create_exclusive(name, &err);
    if (out) break;
    const About about{.file_name = file_name, .os_code = platform::dos_error(err, true)};
    if (db.raise(textout::kCreate, kQuitRetryDefault, about) != Answer::Retry) {
      db.note_given_up();
      return false;
    }
  }

  OutputBuffer buffer(*out);
  bool ok = true;
  for (t->go_to(1); ok && !t->at_end(); t->go_to(t->recno() + 1)) {
    if (condition && !condition()) continue;
    bool line_empty = true;
    for (std::size_t i = 0; ok && i < columns.size(); ++i) {
      std::string_view value = t->trimmed_field(columns[i]);
      if (i > 0 && !line_empty) ok = buffer.add(' ');
      if (ok) ok = buffer.add(value.data(), value.size());
      line_empty = line_empty && value.empty();
    }
    if (ok) ok = buffer.add("\r\n", 2);
  }
  if (ok) ok = buffer.add(kEof) && buffer.flush();
  t->go_to(t->record_count() + 1);
  if (!ok) {
    const int os_code = platform::dos_error(buffer.error(), true);
    out.reset();
    db.raise(textout::kWrite, kQuitOnly, {.file_name = file_name, .os_code = os_code});
    return false;
  }
  // Checked after the walk: a page of the table given up on the way makes
  // the file incomplete too.
  db.written().note(name, !t->incomplete(), buffer.written());
  return true;
}

Text READ_FILE(Engine& db, std::string_view file_name) {
  Frame frame(db.calls(), "READ_FILE");
  const WrittenFiles::Entry* known = db.written().find(file_name);
  for (;;) {
    Text text;
    int err = 0;
    std::unique_ptr<platform::File> in = db.env().open_shared(file_name, &err);
    if (in) {
      if (known) text.bytes.reserve(static_cast<std::size_t>(known->length));
      // Read a block at a time into one buffer of the run's and taken from
      // there: a text of a few lines then touches a few bytes of fresh
      // memory, not a block's worth.
      static const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kReadBlock);
      for (;;) {
        platform::IoResult r = in->read_at(text.bytes.size(), block.get(), kReadBlock);
        text.bytes.append(block.get(), r.bytes);
        if (r.error != 0) {
          err = r.error;
          break;
        }
        if (r.bytes < kReadBlock) break;
      }
    }
    if (err == 0) {
      // Not this run's data, or no longer as written (cut, grown, torn):
      // what made it so was reported when it happened.
      text.complete = known != nullptr && known->complete && text.bytes.size() == known->length &&
                      !text.bytes.empty() && text.bytes.back() == kEof;
      if (!text.bytes.empty() && text.bytes.back() == kEof) text.bytes.pop_back();
      return text;
    }
    // A file this run never wrote (or whose writing was given up) that is
    // missing or unreadable reads as empty, and incomplete, without a word.
    if (known == nullptr) return Text{{}, false};
    const About about{.file_name = file_name, .os_code = platform::dos_error(err, false)};
    if (db.raise(textin::kRead, kQuitRetryDefault, about) == Answer::Retry) continue;
    db.note_given_up();
    return Text{{}, false};
  }
}

bool WRITE_FILE(Engine& db, std::string_view file_name, const Text& text) {
  Frame frame(db.calls(), "WRITE_FILE");
  for (;;) {
    // Whatever stood under this name is not this run's file any more.
    db.written().forget(file_name);
    int err = 0;
    std::unique_ptr<platform::File> out = db.env().create_exclusive(file_name, &err);
    const Failure* failure = &textout::kCreate;
    int os_code = 0;
    if (!out) {
      os_code = platform::dos_error(err, true);
    } else {
      const std::size_t n = text.bytes.size();
      platform::IoResult r;
      if (n > 0) r = out->write_at(0, text.bytes.data(), n);
      const bool text_written = r.bytes == n;
      if (text_written) r = out->write_at(n, &kEof, 1);
      if (text_written && r.bytes == 1) {
        db.written().note(file_name, text.complete, n + 1);
        return true;
      }
      // Failed or fell short: the file is torn, and stays unnoted.
      failure = &textout::kWrite;
      os_code = platform::dos_error(r.error, true);
    }
    out.reset();
    const About about{.file_name = file_name, .os_code = os_code};
    if (db.raise(*failure, kQuitRetryDefault, about) == Answer::Retry) continue;
    db.note_given_up();
    return false;
  }
}

}  // namespace confmerge
