// A new output's digest from what was written into it: it stands only when
// the writes made the whole file, in order, through the one handle.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/written_digest.h"
#include "platform/mem_env.h"
#include "support/fault_env.h"

namespace confmerge {
namespace {

using platform::File;

struct TallyCase {
  const char* what;
  // Writes through `file` (tallied), and may write to the same file
  // beside it (`beside`: not tallied) or cut the writes short (`env`).
  std::function<void(File& file, File& beside, platform::FaultEnv& env)> write;
  bool stands;  // the digest is the file's
};

TEST(WrittenDigest, StandsOnlyForTheWholeFileWrittenInOrder) {
  const std::string text = "line one\r\nline two\r\n";
  auto put = [](File& f, std::uint64_t at, std::string_view bytes) {
    ASSERT_EQ(f.write_at(at, bytes.data(), bytes.size()).bytes, bytes.size());
  };
  const TallyCase cases[] = {
      {"one write", [&](File& f, File&, platform::FaultEnv&) { put(f, 0, text); }, true},
      {"writes one after another",
       [&](File& f, File&, platform::FaultEnv&) {
         put(f, 0, text.substr(0, 5));
         put(f, 5, text.substr(5));
       },
       true},
      {"a write cut short, then the rest",
       [&](File& f, File&, platform::FaultEnv& env) {
         env.short_writes(7);
         const platform::IoResult r = f.write_at(0, text.data(), text.size());
         ASSERT_EQ(r.bytes, 7u);
         env.heal();
         put(f, 7, text.substr(7));
       },
       true},
      {"a part written again",
       [&](File& f, File&, platform::FaultEnv&) {
         put(f, 0, text);
         put(f, 0, "LINE");
       },
       false},
      {"a write past a gap",
       [&](File& f, File&, platform::FaultEnv&) {
         put(f, 0, text.substr(0, 5));
         put(f, 6, text.substr(6));
         put(f, 5, text.substr(5, 1));
       },
       false},
      {"cut after the writes",
       [&](File& f, File&, platform::FaultEnv&) {
         put(f, 0, text);
         ASSERT_EQ(f.truncate(4), 0);
       },
       false},
      {"written beside, at the end",
       [&](File& f, File& beside, platform::FaultEnv&) {
         put(f, 0, text);
         put(beside, text.size(), "more");
       },
       false},
  };
  for (const TallyCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FaultEnv env(std::make_unique<platform::MemEnv>());
    int err = 0;
    std::unique_ptr<File> made = env.create_exclusive("new.txt", &err);
    ASSERT_TRUE(made) << err;
    File& beside = *made;
    auto tally = std::make_shared<WrittenBytes>();
    DigestedWrites file(std::move(made), tally);
    c.write(file, beside, env);
    // The file's bytes as they are now, read back.
    std::string held(64, '\0');
    held.resize(file.read_at(0, held.data(), held.size()).bytes);
    const std::optional<Digest> d = tally->digest_of(file);
    if (c.stands) {
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(*d, digest_of(held));
    } else {
      EXPECT_FALSE(d.has_value());
    }
  }
}

}  // namespace
}  // namespace confmerge
