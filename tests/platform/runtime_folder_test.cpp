#include "platform/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"

namespace zelv::platform {
namespace {

// Sets or clears a variable while alive.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~TScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Without a session folder, in a temporary folder of the test's own.
class RuntimeFolderTest : public testing::Test {
 protected:
  test::TempDir tmp_;
  TScopedVariable runtime_{"XDG_RUNTIME_DIR", std::nullopt};
  TScopedVariable tmpdir_{"TMPDIR", tmp_.Path()};
  const std::string private_ = tmp_ / ("zelvan-studio-" + std::to_string(::getuid()));
};

TEST_F(RuntimeFolderTest, APrivateFolderWithTheUserIdIsMadeAndUsedAgain) {
  const mode_t oldMask = ::umask(0277);  // not even the owner's bits: they are set again
  const std::string folder = RuntimeFolder();
  ::umask(oldMask);
  EXPECT_EQ(folder, private_ + "/");
  struct stat st {};
  ASSERT_EQ(::lstat(private_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(RuntimeFolder(), folder);
  EXPECT_EQ(OpenInstanceMarker(), "");
  ASSERT_EQ(::lstat((folder + "ZelvBatchStudio").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The session manager's folder is used as it is.
  TScopedVariable runtime("XDG_RUNTIME_DIR", tmp_ / "run");
  EXPECT_EQ(RuntimeFolder(), tmp_ / "run/");
}

// Whatever stands at the private folder's name without being a private folder of this user may
// be someone's trap: it is refused by name and left alone, and nothing is made through it.
TEST_F(RuntimeFolderTest, AnEntryThatIsNotAPrivateFolderIsRefused) {
  const std::string elsewhere = tmp_ / "elsewhere";
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* why;
  } cases[] = {
      {"a link to a private folder",
       [&] {
         std::filesystem::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         std::filesystem::create_directory_symlink(elsewhere, private_);
       },
       "a symbolic link"},
      {"a dangling link", [&] { std::filesystem::create_directory_symlink(elsewhere, private_); }, "a symbolic link"},
      {"a folder others can enter",
       [&] {
         std::filesystem::create_directory(private_);
         ::chmod(private_.c_str(), 0755);
       },
       "mode 0755, not 0700"},
      {"a folder anyone can write", [&] {
         std::filesystem::create_directory(private_);
         ::chmod(private_.c_str(), 01777);
       },
       "mode 1777, not 0700"},
      {"a file", [&] { test::WriteFile(private_, ""); }, "not a folder"},
      {"a folder of another user (as root only)",
       [&] {
         std::filesystem::create_directory(private_);
         ::chmod(private_.c_str(), 0700);
         if (::getuid() == 0) {
           EXPECT_EQ(::chown(private_.c_str(), 65534, 65534), 0);
         }
       },
       "owned by user id 65534"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(private_);
    std::filesystem::remove_all(elsewhere);
    c.plant();
    if (std::string(c.why).find("owned") != std::string::npos && ::getuid() != 0) continue;
    try {
      RuntimeFolder();
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const EInOutError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("The folder " + private_ + " is not private"), std::string::npos) << text;
      EXPECT_NE(text.find(c.why), std::string::npos) << c.name << ": " << text;
    }
    const std::string problem = OpenInstanceMarker();
    EXPECT_NE(problem.find(private_), std::string::npos) << c.name << ": " << problem;
    EXPECT_FALSE(PathExists(elsewhere + "/ZelvBatchStudio")) << c.name;
    EXPECT_TRUE(PathExists(private_)) << c.name;
  }
  std::filesystem::remove_all(private_);
}

// A link planted at the marker's name is never followed, in the private folder as in the
// session's own.
TEST_F(RuntimeFolderTest, TheMarkerIsNeverMadeThroughALink) {
  const std::string target = tmp_ / "target";
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>(tmp_ / "run")}) {
    TScopedVariable variable("XDG_RUNTIME_DIR", runtime);
    if (runtime) std::filesystem::create_directories(*runtime);
    const std::string marker = RuntimeFolder() + "ZelvBatchStudio";
    std::filesystem::create_symlink(target, marker);
    const std::string problem = OpenInstanceMarker();
    EXPECT_EQ(problem.rfind("Cannot open the instance marker " + marker + ": ", 0), 0u) << problem;
    EXPECT_FALSE(PathExists(target));
  }
}

}  // namespace
}  // namespace zelv::platform
