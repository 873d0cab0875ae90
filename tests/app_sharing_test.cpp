// A file held by another process: its open failure is answered Default at
// once, with no dialog, and the run goes on.
#include <gtest/gtest.h>

#include "app/dialog.h"
#include "app/failure_report.h"
#include "engine/create_db.h"
#include "engine/work_areas.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

// A dialog that must not be shown.
class NoDialog final : public Dialog {
 public:
  int shown = 0;
  DialogResult ask(std::string_view, std::string_view, const std::vector<std::string>&) override {
    ++shown;
    return {DialogResult::Kind::InputEnded, 0};
  }
};


TEST(SharingViolation, OpenOfAHeldTableIsGivenUpWithoutADialog) {
  testing::ScratchDir dir;
  auto env = platform::make_posix_env(dir.path());
  NoDialog dialog;
  CallStack calls;
  ConsoleFailureReport report(*env, calls, dialog);
  Engine db(*env, report, calls);
  CREATE_DB(db);

  testing::LockingChild holder(dir.file("conf_old.dbf"), LOCK_EX);
  ASSERT_TRUE(holder.locked());
  EXPECT_FALSE(OPEN_TABLE(db, "conf_old"));
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_EQ(db.current(), nullptr);

  // A create of a held file is no open failure: that one is asked about.
  EXPECT_THROW(CREATE_TABLE(db, "conf_old", ""), RunEnded);
  EXPECT_EQ(dialog.shown, 1);
}

}  // namespace
}  // namespace confmerge
