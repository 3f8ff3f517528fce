// Where the state directory is, and that making it gives a private directory of this user's
// own and refuses anything else found under its name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "host/StateDirectory.h"
#include "support/PowerCut.h"
#include "support/TempDir.h"

namespace qzx::host {
namespace {

// Sets or clears one variable for the test's span.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string before anything is set, since the pointer getenv
    // returns may not stay valid once setenv or unsetenv runs.
    if (const char* before = std::getenv(name)) before_ = before;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again rather than left empty, because the two are
  // different states of the environment.
  ~ScopedVariable() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> before_;
};

TEST(StateDirectory, FromTheEnvironment) {
  struct Case {
    std::optional<std::string> stateHome;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  // An unset, empty or relative XDG_STATE_HOME falls back to HOME: "relative" with "/h" gives
  // "/h/.local/state/qzxcnvt". A relative HOME gives no path.
  const Case cases[] = {
      {"/s", "/h", "/s/qzxcnvt"},
      {std::nullopt, "/h", "/h/.local/state/qzxcnvt"},
      {"", "/h", "/h/.local/state/qzxcnvt"},
      {"relative", "/h", "/h/.local/state/qzxcnvt"},  // only an absolute path counts
      {std::nullopt, "relative", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateHome.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    const ScopedVariable stateHome("XDG_STATE_HOME", c.stateHome);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(stateDirectoryPath(), c.expected);
  }
}

TEST(StateDirectory, MadeWithEveryMissingStepPrivate) {
  test::TempDir home;
  const ScopedVariable stateHome("XDG_STATE_HOME", std::nullopt);
  const ScopedVariable homeVariable("HOME", home.path().string());
  ASSERT_EQ(makeStateDirectory(), HostErrorClass::None);
  for (const char* step : {".local", ".local/state", ".local/state/qzxcnvt"}) {
    struct stat st {};
    ASSERT_EQ(::stat((home / step).c_str(), &st), 0) << step;
    // st_mode also holds the file type, so the mask leaves just the permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << step;
  }
  EXPECT_EQ(makeStateDirectory(), HostErrorClass::None);  // there already
}

// A power cut right after it is made, with nothing unflushed kept, leaves every step of it:
// each new directory's entry is flushed in the one it is made in.
TEST(StateDirectory, MadeItOutlivesAPowerCut) {
  test::TempDir home;
  test::TempDir stash;
  const ScopedVariable stateHome("XDG_STATE_HOME", std::nullopt);
  const ScopedVariable homeVariable("HOME", home.path().string());
  {
    test::PowerCut cut(stash.path(), std::nullopt);
    ASSERT_EQ(makeStateDirectory(), HostErrorClass::None);
    cut.leaveDisk(test::survivalsFor(1).front());
  }
  EXPECT_TRUE(std::filesystem::is_directory(home / ".local/state/qzxcnvt"));
}

TEST(StateDirectory, AnythingButADirectoryOfThisUserIsRefused) {
  test::TempDir state;
  test::TempDir elsewhere;
  const ScopedVariable stateHome("XDG_STATE_HOME", state.path().string());
  // The link leads to a real directory, so a check that followed links would find a directory
  // there; the refusal has to come from the link itself.
  std::filesystem::create_directory_symlink(elsewhere.path(), state / "qzxcnvt");
  EXPECT_EQ(makeStateDirectory(), HostErrorClass::AccessDenied);
  std::filesystem::remove(state / "qzxcnvt");
  state.write("qzxcnvt", "a file");
  EXPECT_EQ(makeStateDirectory(), HostErrorClass::AccessDenied);
  std::filesystem::remove(state / "qzxcnvt");
  // Giving a directory to another owner takes root's rights, so this case is left out for ordinary
  // users.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(state / "qzxcnvt");
    ASSERT_EQ(::chown((state / "qzxcnvt").c_str(), 4321, 4321), 0);
    EXPECT_EQ(makeStateDirectory(), HostErrorClass::AccessDenied);
  }
  // Nothing may have been created through the link either.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace qzx::host
