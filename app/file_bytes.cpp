/*
 * Opens a file shared through Env, takes its bytes or its mode from the open handle, and lets go
 * of the handle on return.
 */
#include "app/file_bytes.h"

#include <cerrno>
#include <memory>

namespace confmerge {

int read_all(platform::Env& env, std::string_view name, std::string* bytes) {
  bytes->clear();
  int err = 0;
  std::unique_ptr<platform::File> file = env.open_shared(name, &err);
  // An open that fails without setting err becomes ENOENT, so a null file is never reported as 0.
  if (!file) return err != 0 ? err : ENOENT;
  std::int64_t length = file->length(&err);
  if (length < 0) return err;
  bytes->resize(static_cast<std::size_t>(length));
  platform::IoResult r = file->read_at(0, bytes->data(), bytes->size());
  if (r.error != 0) return r.error;
  // The read may give fewer bytes than the length measured before it; cutting the string keeps
  // zero padding out of the result.
  bytes->resize(r.bytes);
  return 0;
}

std::optional<unsigned> file_mode(platform::Env& env, std::string_view name) {
  int err = 0;
  std::unique_ptr<platform::File> file = env.open_shared(name, &err);
  platform::Status st;
  if (!file || file->status(&st) != 0) return std::nullopt;
  return st.mode;
}

}  // namespace confmerge
