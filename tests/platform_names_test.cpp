/*
 * Checks the name rules and the errno mapping on literal values, without opening a file or
 * building an Env. Most cases are rows of a table run through one call, and since the checks are
 * EXPECTs that print the row's input, one bad row does not hide the others.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/env.h"
#include "platform/names.h"

namespace confmerge::platform {
namespace {

TEST(NamesTest, EqualFoldedFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equal_folded("CONFIG.TXT", "config.txt"));
  EXPECT_TRUE(equal_folded("conf_old.DBF", "CONF_OLD.dbf"));
  EXPECT_FALSE(equal_folded("CONFIG.TXT", "CONFIG.TX"));
  EXPECT_FALSE(equal_folded("[", "{"));          // 0x5B vs 0x7B: not letters
  // These two also differ by 0x20, the distance between upper and lower case, so a fold that
  // merely ignored that bit would wrongly call them equal.
  EXPECT_FALSE(equal_folded("\xC4", "\xE4"));    // high bytes compare exactly
  EXPECT_TRUE(equal_folded("\xC4x", "\xC4X"));
}

TEST(NamesTest, ResolveNameTable) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    // The entry to use, or the wanted name unchanged when no entry matches it.
    const char* expected;
  };
  // In the byte order row no spelling is exact. CONFIG.TXT beats Config.txt at the second letter,
  // "O" (0x4F) before "o" (0x6F), although it is listed later.
  const Case cases[] = {
      {"CONFIG.TXT", {"config.txt"}, "config.txt"},
      {"config.TXT", {"CONFIG.TXT", "config.TXT"}, "config.TXT"},       // exact wins
      {"config.txt", {"Config.txt", "CONFIG.TXT", "config.TXt"}, "CONFIG.TXT"},  // byte order
      {"CONFIG_C.TXT", {"config.txt", "autoexec.bak"}, "CONFIG_C.TXT"},  // as given
      {"a.dbf", {}, "a.dbf"},
      {"CONFIG.TXT", {"CONFIG.TXT.new", "CONFIG.TX"}, "CONFIG.TXT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_name(c.name, c.entries), c.expected) << c.name;
}

TEST(NamesTest, PatternTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"AUTOEXEC.BAK", "autoexec.bak", true},
      {"AUTOEXEC.BAK", "AUTOEXEC.BAKX", false},
      {"AUTOEXEC.BAK", "XAUTOEXEC.BAK", false},
      {"*.dbf", "CONF_OLD.DBF", true},
      {"*.dbf", "conf_old.dbf.tmp", false},
      {"conf_*.dbf", "conf_.dbf", true},
      {"conf_???.dbf", "conf_new.dbf", true},
      {"conf_???.dbf", "conf_ne.dbf", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"*a*b*c", "xxaxxbxxbxc", true},
      {"*a*b*c", "xxaxxbxxbx", false},
      {"*.*", "README", true},           // "NAME.*" also finds a name without extension
      {"CONFIG.*", "config", true},
      {"CONFIG.*", "configs", false},
      {"*.*", "a.b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern_matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(DosErrorTest, Table) {
  struct Case {
    int err;
    // Of the two errors tried both ways, EIO depends on this, giving 29 when writing and 30 when
    // not, while EDQUOT gives 39 either way.
    bool writing;
    int dos;
  };
  // Several errors share one code, for example EACCES, EPERM, EISDIR and ELOOP all give 5, so the
  // errno cannot be recovered from the result.
  const Case cases[] = {
      {0, false, 0},         {ENOENT, false, 2},  {ENOTDIR, false, 3}, {EMFILE, false, 4},
      {ENFILE, true, 4},     {EACCES, true, 5},   {EPERM, false, 5},   {EISDIR, false, 5},
      {ELOOP, true, 5},      {EROFS, true, 19},   {EIO, true, 29},     {EIO, false, 30},
      {kLockConflict, false, 32}, {EAGAIN, true, 32}, {ENOSPC, true, 39}, {EINVAL, false, 31},
      {EBADF, true, 31},     {EDQUOT, true, 39},  {EFBIG, true, 39},   {EDQUOT, false, 39},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_error(c.err, c.writing), c.dos) << "errno " << c.err << " writing " << c.writing;
}

}  // namespace
}  // namespace confmerge::platform
