#include "app/file_bytes.h"

#include <memory>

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

int replace_file(platform::Env& env, std::string_view target, std::string_view temp,
                 std::string_view bytes) {
  int err = 0;
  std::unique_ptr<platform::File> out = env.create_beside(target, temp, &err);
  if (!out) return err;
  if (!bytes.empty()) {
    platform::IoResult w = out->write_at(0, bytes.data(), bytes.size());
    if (w.bytes != bytes.size()) err = w.error != 0 ? w.error : ENOSPC;
  }
  if (err == 0) err = out->sync();
  out.reset();
  if (err == 0) err = env.rename_over(temp, target);
  if (err != 0) {
    env.erase(temp);
    return err;
  }
  return env.sync_folder();
}

}  // namespace confmerge
