#include "app/output_look.h"

#include <cerrno>
#include <memory>

#include "app/failure_catalogue.h"
#include "engine/failure.h"
#include "platform/dos_error.h"

namespace confmerge {

bool same_as(const OutputNow& now, const OutputBefore& before) {
  if (now.kind != before.kind) return false;
  switch (now.kind) {
    case OutputBefore::Kind::Absent:
    case OutputBefore::Kind::Other:
      return true;
    case OutputBefore::Kind::Unseen:
      return false;  // nothing is known of it
    case OutputBefore::Kind::File:
      return now.digest == before.digest;
    case OutputBefore::Kind::Link:
      return now.link == before.link;
  }
  return false;
}

bool keep_trying(Engine& db, const Failure& failure, const std::string& file_name, bool may_skip,
                 bool writing, const std::function<int()>& attempt) {
  for (;;) {
    const int error = attempt();
    if (error == 0) return true;
    const About about{.file_name = file_name,
                      .os_code = error > 0 ? platform::dos_error(error, writing) : 0};
    if (db.raise(failure, Offers{true, may_skip}, about) == Answer::Default) return false;
  }
}

OutputNow look_at_output(Engine& db, platform::Env& folder, std::string_view name,
                         const backup::Concern& concern, bool may_skip, platform::File* copy,
                         const std::string& copy_name, const GoOn& go_on) {
  const std::string shown(name);
  OutputNow now;
  // One look, from the start: 0, or the errno value that stopped it, with
  // the report's general code and the file it names.
  int general = gen::kRead;
  const std::string* failed_on = &shown;
  bool again = false;  // a look after a failed one: a copy begun starts over
  auto look = [&]() -> int {
    now = OutputNow{};
    general = gen::kRead;
    failed_on = &shown;
    platform::FoundEntry found;
    int error = 0;
    if (!folder.find_first(name, platform::Env::Admit::AnyEntry, &found, &error)) return error;
    std::string target;
    if (const int e = folder.read_link(found.name, &target); e == 0) {
      now.kind = OutputBefore::Kind::Link;
      now.link = std::move(target);
    } else if (e != EINVAL) {
      return e;
    }
    // A folder, a device, or a link that leads to no plain file: no run
    // replaces it, and it holds no bytes to keep.
    if (!found.regular) {
      if (now.kind != OutputBefore::Kind::Link) now.kind = OutputBefore::Kind::Other;
      return 0;
    }
    std::unique_ptr<platform::File> file = folder.open_shared(found.name, &error);
    if (!file) {
      if (error == platform::kLockConflict) {
        now.held = true;
        return 0;
      }
      general = gen::kOpen;
      return error != 0 ? error : EIO;
    }
    if (now.kind != OutputBefore::Kind::Link) {
      now.kind = OutputBefore::Kind::File;
      platform::Status st;
      if (const int e = file->status(&st)) return e;
      now.mode = st.mode;
    }
    Digest digest;
    int e = 0;
    if (copy != nullptr) {
      // A copy begun by an earlier look starts again from nothing.
      if (again && (e = copy->truncate(0)) != 0) {
        general = gen::kWrite;
        failed_on = &copy_name;
        return e;
      }
      bool read_failed = false;
      e = copy_with_digest(*file, *copy, &digest, &read_failed, go_on);
      if (e != 0 && e != kStopped && !read_failed) {
        general = gen::kWrite;
        failed_on = &copy_name;
      }
    } else {
      e = digest_file(*file, &digest, go_on);
    }
    if (e != 0) return e;
    now.digest = digest;
    return 0;
  };
  for (;; again = true) {
    const int error = look();
    if (error == 0) return now;
    if (error == kStopped) {
      now.skipped = true;
      return now;
    }
    const About about{.file_name = *failed_on,
                      .os_code = platform::dos_error(error, general == gen::kWrite)};
    if (db.raise(concern.as(general), Offers{true, may_skip}, about) == Answer::Retry) continue;
    now = OutputNow{};
    now.skipped = true;
    return now;
  }
}

}  // namespace confmerge
