#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/error.h"
#include "platform/allocator.h"
#include "platform/display_language.h"
#include "platform/files.h"
#include "platform/folders.h"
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
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto file = dir / "settings.json";
  ASSERT_TRUE(platform::ReplaceFile(file, dir / "settings.json.tmp", "one").has_value());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlatformTest, DisplayLanguagesFollowTheLocaleVariablesInOrder) {
  struct Case {
    const char* name;
    const char* language;
    const char* lc_all;
    const char* lang;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, {}},
      {"LANG with codeset", nullptr, nullptr, "de_AT.UTF-8", {"de_AT"}},
      {"LC_ALL before LANG", nullptr, "fr_FR@euro", "de_DE", {"fr_FR"}},
      {"LANGUAGE list first", "pt_BR:en", "fr_FR", "de_DE", {"pt_BR", "en"}},
      {"C counts as none", nullptr, "C", "it_IT.UTF-8", {"it_IT"}},
      {"POSIX alone", nullptr, nullptr, "POSIX", {}},
  };
  for (const Case& c : cases) {
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), m("LC_MESSAGES", nullptr),
        d("LANG", c.lang);
    EXPECT_EQ(platform::PreferredDisplayLanguages(), c.want) << c.name;
  }
}

TEST(PlatformTest, ConfigFolderFollowsXdgConfigHome) {
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(platform::DefaultConfigDir(), std::filesystem::path("/srv/conf/TarvolinConsole"));
  }
  ScopedEnv x("XDG_CONFIG_HOME", "relative/ignored");
  ScopedEnv h("HOME", "/home/op");
  EXPECT_EQ(platform::DefaultConfigDir(), std::filesystem::path("/home/op/.config/TarvolinConsole"));
  EXPECT_EQ(platform::DefaultDataDir().filename(), "TarvolinConsole");
}

// The sanitizers replace malloc, and mallopt with it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(PlatformTest, LargeBlocksAreMappedEvenAfterALargerOneWasFreed) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator ignores mallopt";
  platform::TuneAllocator();
  // Freeing a 4 MiB mapping raises glibc's own threshold to 4 MiB.
  auto* big = static_cast<volatile char*>(std::malloc(4 << 20));
  ASSERT_NE(big, nullptr);
  big[0] = 1;
  std::free(const_cast<char*>(big));

  const size_t before = mallinfo2().hblkhd;
  auto* block = static_cast<volatile char*>(std::malloc(512 << 10));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  const size_t during = mallinfo2().hblkhd;
  std::free(const_cast<char*>(block));
  EXPECT_GE(during - before, size_t{512} << 10) << "a 512 KiB block has a mapping of its own";
  EXPECT_LE(mallinfo2().hblkhd, before) << "and gives it back when freed";
}

}  // namespace
}  // namespace tarvolin
