#include "app/output_watch.h"

#include "app/digest.h"
#include "app/state_paths.h"
#include "platform/file_wrapper.h"

namespace confmerge {

namespace {

// Whether two open files hold the same bytes, told by their lengths and
// then their digests, as the state tells a file again; false when either
// cannot be read (counted as a change).
bool same_bytes(platform::File& a, platform::File& b) {
  int err = 0;
  if (a.length(&err) != b.length(&err) || err != 0) return false;
  Digest da, db;
  return digest_file(a, &da) == 0 && digest_file(b, &db) == 0 && da == db;
}

}  // namespace

// An output as the run holds it: every call goes to the file; while it is
// open, the watch can read it.
class OutputWatch::HeldOutput final : public platform::FileWrapper {
 public:
  HeldOutput(std::unique_ptr<platform::File> file, OutputWatch& watch, std::string output)
      : FileWrapper(std::move(file)), watch_(watch), output_(std::move(output)) {
    watch_.held_[output_] = &target();
  }
  ~HeldOutput() override { watch_.held_.erase(output_); }

 private:
  OutputWatch& watch_;
  std::string output_;
};

std::unique_ptr<platform::File> OutputWatch::known(std::string_view name,
                                                   std::unique_ptr<platform::File> file) {
  const std::string_view output = output_named(name);
  if (!file || output.empty() || held_.contains(output)) return file;
  return std::make_unique<HeldOutput>(std::move(file), *this, std::string(output));
}

std::unique_ptr<platform::File> OutputWatch::open_exclusive(std::string_view name, int* error) {
  return known(name, target().open_exclusive(name, error));
}

std::unique_ptr<platform::File> OutputWatch::open_shared(std::string_view name, int* error) {
  return known(name, target().open_shared(name, error));
}

int OutputWatch::rename_over(std::string_view from, std::string_view to) {
  if (output_named(to).empty()) return target().rename_over(from, to);
  const OutputFate fate = fate_of(from, to);
  const int err = target().rename_over(from, to);
  if (err == 0) result_.output_written(to, fate);
  return err;
}

OutputFate OutputWatch::fate_of(std::string_view from, std::string_view to) {
  int err = 0;
  // The new file is closed again before the rename, where the run needs it
  // closed; so is the output when this view opened it.
  std::unique_ptr<platform::File> fresh = target().open_shared(from, &err);
  if (!fresh) return OutputFate::kReplaced;  // cannot tell: counted as a change
  const auto held = held_.find(output_named(to));
  if (held != held_.end()) return same_bytes(*held->second, *fresh) ? OutputFate::kUnchanged : OutputFate::kReplaced;
  std::unique_ptr<platform::File> before = target().open_shared(to, &err);
  if (!before) return err == ENOENT ? OutputFate::kCreated : OutputFate::kReplaced;
  return same_bytes(*before, *fresh) ? OutputFate::kUnchanged : OutputFate::kReplaced;
}

}  // namespace confmerge
