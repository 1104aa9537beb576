#include <thread>

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/error.h"
#include "platform/files.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin {
namespace {

const ErrorId kTestSentinel{"test sentinel"};

TEST(ErrorTest, WrapKeepsIdentityAndClassifiedShape) {
  Error sentinel(kTestSentinel, "no metadata");
  Error wrapped = sentinel.Wrap("load").Wrap("import");
  EXPECT_EQ(wrapped.message(), "import: load: no metadata");
  EXPECT_TRUE(wrapped.Is(kTestSentinel));

  Error classified(ClassifiedError{.Kind = "conflict", .What = "", .Target = "10.0.0.1:8443",
                                   .Code = "state_changed", .Cause = "node moved", .Status = 409});
  EXPECT_EQ(classified.message(), "request failed on 10.0.0.1:8443: node moved");
  std::optional<ClassifiedError> found = AsClassified(classified.Wrap("drain"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Code, "state_changed");
  EXPECT_FALSE(AsClassified(sentinel).has_value());
  EXPECT_FALSE(classified.Is(kTestSentinel));
}

TEST(ContextTest, TimeoutTakesTheEarlierDeadlineAndScopesFollowTheirParent) {
  std::stop_source root;
  Context parent = Context(root.get_token()).WithTimeout(std::chrono::hours(1));
  Context shorter = parent.WithTimeout(std::chrono::milliseconds(1));
  Context longer = shorter.WithTimeout(std::chrono::hours(2));
  EXPECT_EQ(longer.deadline(), shorter.deadline());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(shorter.Done());
  EXPECT_FALSE(parent.Done());

  CancelScope scope(parent);
  scope.Cancel();
  EXPECT_TRUE(scope.context().Cancelled());
  EXPECT_FALSE(parent.Cancelled());

  CancelScope linked(parent);
  root.request_stop();
  EXPECT_TRUE(linked.context().Cancelled());
}

TEST(FilesTest, ReplaceFileIsOwnerOnlyAndLeavesTheOldFileWhenItFails) {
  testing::TempDir tmp;
  auto dir = tmp / "a" / "b";
  ASSERT_TRUE(platform::MakeOwnerDirs(dir).has_value());
  EXPECT_EQ(testing::AccessOf(dir), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(tmp / "a"), testing::kOwnerOnlyFolder);

  auto file = dir / "settings.json";
  ASSERT_TRUE(platform::ReplaceFile(file, dir / "settings.json.tmp", "one").has_value());
  EXPECT_EQ(testing::AccessOf(file), testing::kOwnerOnlyFile);
  EXPECT_EQ(*platform::ReadFile(file), "one");
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));

  // A temporary path in a missing folder cannot be written.
  auto failed = platform::ReplaceFile(file, dir / "missing" / "x.tmp", "two");
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(*platform::ReadFile(file), "one");

  // A plain file where a folder should be is refused.
  EXPECT_FALSE(platform::MakeOwnerDirs(file / "sub").has_value());
  EXPECT_FALSE(platform::ReadFile(dir / "nothing").has_value());
  EXPECT_FALSE(platform::ReadFile(dir).has_value()) << "a folder is not a readable file";
}

}  // namespace
}  // namespace tarvolin
