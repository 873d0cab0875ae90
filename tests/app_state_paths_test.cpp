// Where the state is kept: the root from the user's places, refused with
// what to do when there is none; the key of a folder, which follows it
// through a move where the birth time is known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state_paths.h"

namespace confmerge {
namespace {

TEST(StatePathsTest, TheRootComesFromTheFirstAbsolutePlace) {
  struct Case {
    std::optional<std::string> state_home, home, account_home;
    std::string root;
  };
  const std::vector<Case> cases = {
      {"/x/state", "/home/ann", "/home/ann", "/x/state/confmerge"},
      {"relative", "/home/ann", "/srv/ann", "/home/ann/.local/state/confmerge"},
      {std::nullopt, "", "/srv/ann", "/srv/ann/.local/state/confmerge"},
      {"", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    platform::UserPlaces places;
    places.state_home = c.state_home;
    places.home = c.home;
    places.account_home = c.account_home;
    places.user = 1234;
    std::string missing;
    EXPECT_EQ(state_root(places, &missing), c.root);
    if (c.root.empty()) {
      EXPECT_NE(missing.find("set XDG_STATE_HOME"), std::string::npos) << missing;
      EXPECT_NE(missing.find("user 1234"), std::string::npos) << missing;
      EXPECT_EQ(missing.find("$XDG_STATE_HOME"), std::string::npos) << missing;
    }
  }
}

TEST(StatePathsTest, AFoldersKeyIsItsIdentityOrElseItsPath) {
  platform::FolderIdentity id;
  id.device = 0xfe00;
  id.inode = 42;
  id.birth_known = true;
  id.birth_seconds = 1797292049;
  id.birth_nanoseconds = 7;
  id.real_path = "/home/ann/dos";
  const std::string key = state_key(id);
  EXPECT_EQ(key, "id-fe00-2a-6b208011.000000007");
  id.real_path = "/home/ann/moved";
  EXPECT_EQ(state_key(id), key);  // a move keeps it
  id.birth_nanoseconds = 8;
  EXPECT_NE(state_key(id), key);  // a folder born later has another
  id.birth_known = false;
  EXPECT_EQ(state_key(id), path_key("/home/ann/moved"));
  // The key of version 1.1.0, as it named every state folder.
  EXPECT_EQ(path_key("/home/ann/.dos"), "_dos-" + path_key("/home/ann/.dos").substr(5));
  EXPECT_EQ(path_key("/").substr(0, 5), "root-");
}

TEST(StatePathsTest, GenerationsOfTheStatesFiles) {
  EXPECT_EQ(record_file(12), "g12.record");
  EXPECT_EQ(before_file(3, "CONFIG.TXT"), "g3.before.CONFIG.TXT");
  EXPECT_EQ(generation_of("g12.record"), 12);
  EXPECT_EQ(generation_of("g3.before.CONFIG.TXT"), 3);
  for (const char* other :
       {"g.record", "gx.record", "g1.recordx", "UNDO", "setup.CONFIG.TXT", "g1"})
    EXPECT_EQ(generation_of(other), 0) << other;
}

}  // namespace
}  // namespace confmerge
