/*
 * Tests the administration words of the command line on three levels. The plain tests give
 * TCommandLineController recording or failing actions and compare what ran with the answer of
 * HandleParameters and the status of Run. The fixture tests call ClearSettings inside the test
 * process, with a shell script in place of the program it starts. Where ZELV_CLEAR_STANDIN_PATH is
 * defined, the last tests run that executable as separate processes. In the clearing tests an
 * environment variable can name the process to wait for, and a marker file shows whether a fresh
 * instance was started.
 */
#include "integration/command_line_controller.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <stdexcept>

#include "core/app_paths.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"

// POSIX leaves declaring environ to the program. It is handed to posix_spawn so that children
// inherit the variables set with setenv just before.
extern char** environ;

namespace zelv {
namespace {

TEST(CommandLineController, WordsArePerformedInOrderAndAnswered) {
  const struct {
    std::vector<std::string> parameters;
    std::vector<std::string> performed;
    bool answer;
  } cases[] = {
      {{"registercontextmenu"}, {"register"}, true},
      {{"unregistercontextmenu"}, {"unregister"}, true},
      {{"addfileassociation"}, {"add"}, true},
      {{"removefileassociation"}, {"remove"}, true},
      {{"clearsettings"}, {"clear"}, true},
      // A word counts only as the one and only parameter; any other list is a list of paths.
      {{"registercontextmenu", "addfileassociation"}, {}, false},
      {{"addfileassociation", "registercontextmenu"}, {}, false},
      {{"RegisterContextMenu"}, {}, false},
      {{"REGISTERCONTEXTMENU"}, {}, false},
      {{"/registercontextmenu"}, {}, false},
      {{"-clearsettings"}, {}, false},
      {{"clearsettings", "/home/me/photos"}, {}, false},
      {{"/home/me/a.jpg", "removefileassociation", "b.jpg"}, {}, false},
      {{"addfileassociation", "addfileassociation"}, {}, false},
      {{"registercontextmenu "}, {}, false},
      {{""}, {}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> performed;
    // Each action appends its name to performed through a reference, so the list must outlive the
    // controller and is declared before it.
    auto record = [&performed](const char* what) { return [&performed, what] { performed.push_back(what); }; };
    // The actions are given by position: register, unregister, add, remove, clear. Swapping two of
    // them here would make the wrong word perform them.
    TCommandLineController controller(
        {record("register"), record("unregister"), record("add"), record("remove"), record("clear")});
    EXPECT_EQ(controller.HandleParameters(c.parameters), c.answer) << c.parameters.front();
    EXPECT_EQ(performed, c.performed) << c.parameters.front();
    performed.clear();
    // Run performs the word a second time and turns the answer into a status: 0 when a word was
    // performed, -1 when the parameters are no such word.
    EXPECT_EQ(controller.Run(c.parameters), c.answer ? 0 : -1);
  }
}

TEST(CommandLineController, FailingActionEndsTheRunWithStatusOneAndItsMessage) {
  std::vector<std::string> performed;
  TCommandLineController controller({[] { throw std::runtime_error("The key store cannot be written"); },
                                     [] {}, [&] { performed.push_back("add"); }, [] {}, [] {}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(controller.Run({"registercontextmenu"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The key store cannot be written\n");
  EXPECT_TRUE(performed.empty());
  // HandleParameters lets the exception through; it is Run that turns it into a message on
  // standard error and status 1.
  EXPECT_THROW(controller.HandleParameters({"registercontextmenu"}), std::runtime_error);
}

// Fills the settings folder with the two files that clearing deletes and with others that must
// survive it, and redirects the start of the fresh instance to a script. The variable, the program
// path and the timing apply to the whole test process, so TearDown sets them back for later tests.
class ClearSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int kind : {apConfigFile, apMethodsFile, apUpdateFile})
      test::WriteFile(GetAppPath(kind), "kept?");
    dataDir_ = platform::ExtractFilePath(GetAppPath(apConfigFile));
    test::WriteFile(dataDir_ + "exiftool.json", "{}");
    test::WriteFile(dataDir_ + "undo/1.json", "{}");
    marker_ = dir_ / "started";
    // The space in the name is deliberate: the start only works if the path is passed on whole and
    // not split into words.
    standIn_ = dir_ / "fresh instance";
    // The script writes its parameter count and the variable, so "0:unset" means neither was
    // passed on. The form ${NAME-unset}, without a colon, yields "unset" only for a variable that
    // is absent; one set to an empty text would give "0:".
    test::WriteFile(standIn_, "#!/bin/sh\nprintf '%s' \"$#:${ZELVAN_CLEAR_AFTER_PID-unset}\" > '" + marker_ + "'\n");
    ::chmod(standIn_.c_str(), 0755);
    SetClearSettingsProgramForTesting(standIn_);
    SetClearSettingsTimingForTesting(0, 20000);
  }
  void TearDown() override {
    unsetenv(kClearAfterPidVariable);
    SetClearSettingsProgramForTesting("");
    SetClearSettingsTimingForTesting(3000, 60000);
  }
  bool Exists(const std::string& path) { return platform::PathExists(path); }
  test::TempDir dir_;
  std::string dataDir_, marker_, standIn_;
};

TEST_F(ClearSettingsTest, WaitsForTheAskingProcessThenDeletesTwoFilesAndStartsAgain) {
  pid_t child = 0;
  // posix_spawn takes pointers to non-const characters, so the words are held in writable arrays
  // instead of literals.
  char sleepPath[] = "/bin/sleep", arg[] = "0.3";
  char* argv[] = {sleepPath, arg, nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  // The sleeping child plays the asking process. It lives for about 0.3 seconds, so ClearSettings
  // normally finds it still running and has to wait.
  setenv(kClearAfterPidVariable, std::to_string(child).c_str(), 1);
  TCommandLineController::ClearSettings();
  // The asking process has ended by now.
  int status = 0;
  // With WNOHANG, waitpid returns the id only if the child has already ended; 0 would mean that
  // ClearSettings did not wait. The child is reaped only here, so ClearSettings must also take a
  // process that has ended but is not yet reaped as gone.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), child);
  EXPECT_FALSE(Exists(GetAppPath(apConfigFile)));
  EXPECT_FALSE(Exists(GetAppPath(apMethodsFile)));
  EXPECT_TRUE(Exists(GetAppPath(apUpdateFile)));
  EXPECT_TRUE(Exists(dataDir_ + "exiftool.json"));
  EXPECT_TRUE(Exists(dataDir_ + "undo/1.json"));
  // Started without parameters and without the variable.
  EXPECT_EQ(test::ReadFile(marker_), "0:unset");
}

TEST_F(ClearSettingsTest, AProcessThatNeverEndsLeavesEverything) {
  // The second value drops from 20000 to 100 so that a wait that cannot succeed gives up quickly.
  SetClearSettingsTimingForTesting(0, 100);
  // The process waits for itself, which cannot end while it is waiting.
  setenv(kClearAfterPidVariable, std::to_string(getpid()).c_str(), 1);
  // The word selects the fifth action, so the other four may be null. Status 1 shows that
  // ClearSettings threw once the wait ran out, before it deleted or started anything.
  EXPECT_EQ(TCommandLineController({nullptr, nullptr, nullptr, nullptr, &TCommandLineController::ClearSettings})
                .Run({"clearsettings"}),
            1);
  EXPECT_TRUE(Exists(GetAppPath(apConfigFile)));
  EXPECT_TRUE(Exists(GetAppPath(apMethodsFile)));
  EXPECT_FALSE(Exists(marker_));
}

TEST_F(ClearSettingsTest, WithoutTheVariableAndAProgramThatFails) {
  test::WriteFile(standIn_, "#!/bin/sh\nexit 3\n");
  try {
    // With no variable set there is no process to wait for, and the deletion goes ahead at once.
    TCommandLineController::ClearSettings();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to open: " + standIn_);
  }
  // The deletion comes before the start, so a start that fails does not bring the file back.
  EXPECT_FALSE(Exists(GetAppPath(apConfigFile)));
  for (const char* bad : {"12x", "-4", "0"}) {
    setenv(kClearAfterPidVariable, bad, 1);
    EXPECT_THROW(TCommandLineController::ClearSettings(), std::exception) << bad;
  }
}

#ifdef ZELV_CLEAR_STANDIN_PATH
// The whole chain as separate processes: the asking instance (a process that ends when its input
// closes), the clearing run of the executable, and the fresh instance that run starts.
TEST(ClearSettingsRun, SeparateProcessesWaitDeleteTwoFilesAndStartAFreshInstance) {
  test::TempDir dir;
  for (int kind : {apConfigFile, apMethodsFile, apUpdateFile}) test::WriteFile(GetAppPath(kind), "kept?");
  const std::string dataDir = platform::ExtractFilePath(GetAppPath(apConfigFile));
  test::WriteFile(dataDir + "undo/1.json", "{}");
  const std::string marker = dir / "fresh";

  // cat reads from this pipe and ends when its input does, so closing the write end below ends the
  // asking process at a moment the test chooses.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  // cat must not keep its own copy of the write end: a pipe reports its end only when every copy
  // is closed, so cat would wait for itself.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  char cat[] = "/bin/cat";
  char* catArgv[] = {cat, nullptr};
  pid_t asking = 0;
  ASSERT_EQ(posix_spawn(&asking, "/bin/cat", &actions, nullptr, catArgv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);

  setenv(kClearAfterPidVariable, std::to_string(asking).c_str(), 1);
  setenv("ZELV_STANDIN_MARKER", marker.c_str(), 1);
  posix_spawn_file_actions_t none;
  posix_spawn_file_actions_init(&none);
  // The clearing run would inherit the write end as well. As it waits for cat, and cat for the end
  // of the pipe, neither would finish until the wait ran out.
  posix_spawn_file_actions_addclose(&none, input[1]);
  char program[] = ZELV_CLEAR_STANDIN_PATH, word[] = "clearsettings";
  char* runArgv[] = {program, word, nullptr};
  pid_t clearing = 0;
  const int spawned = posix_spawn(&clearing, program, &none, nullptr, runArgv, environ);
  posix_spawn_file_actions_destroy(&none);
  // The child received its copy of the environment when it was spawned. Both variables are removed
  // before the assertion, so a failed spawn does not leave them behind for later tests.
  unsetenv(kClearAfterPidVariable);
  unsetenv("ZELV_STANDIN_MARKER");
  ASSERT_EQ(spawned, 0);

  // While the asking instance runs, the clearing run waits and nothing is gone.
  int status = 0;
  // A result of 0 means the clearing run has not ended. input[1] is still open here, so cat is
  // alive too.
  EXPECT_EQ(waitpid(clearing, &status, WNOHANG), 0);
  EXPECT_TRUE(platform::PathExists(GetAppPath(apConfigFile)));
  EXPECT_TRUE(platform::PathExists(GetAppPath(apMethodsFile)));
  EXPECT_FALSE(platform::PathExists(marker));

  // The asking instance ends; the clearing run (bounded by its own wait cap) finishes after the
  // fresh instance it started.
  ::close(input[1]);
  ASSERT_EQ(waitpid(asking, &status, 0), asking);
  ASSERT_EQ(waitpid(clearing, &status, 0), clearing);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(platform::PathExists(GetAppPath(apConfigFile)));
  EXPECT_FALSE(platform::PathExists(GetAppPath(apMethodsFile)));
  EXPECT_TRUE(platform::PathExists(GetAppPath(apUpdateFile)));
  EXPECT_TRUE(platform::PathExists(dataDir + "undo/1.json"));
  EXPECT_EQ(test::ReadFile(marker), "fresh:unset");
}
#endif

#ifdef ZELV_CLEAR_STANDIN_PATH
// The program's first decision, as separate processes started in a folder of photos: only a lone
// word that names nothing there is performed; "zelvan-studio a.jpg clearsettings" (or "*") in a
// folder holding a file of that name keeps the settings and goes on to the window.
TEST(CommandLineWords, OnlyALoneWordThatNamesNothingHereIsPerformed) {
  // An asking instance that has already ended: the clearing run does not wait.
  pid_t ended = 0;
  char truePath[] = "/bin/true";
  char* trueArgv[] = {truePath, nullptr};
  ASSERT_EQ(posix_spawn(&ended, "/bin/true", nullptr, nullptr, trueArgv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(ended, &status, 0), ended);
  // The rows differ in the number of words and in whether a file of that name lies in the working
  // folder. The fourth and the last pass the same lone word, and only the file decides between
  // them.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> filesHere;
    bool cleared;
  } cases[] = {
      {"a list of files holding a word", {"a.jpg", "clearsettings"}, {"a.jpg", "clearsettings"}, false},
      {"every name of the folder", {"a.jpg", "clearsettings", "registercontextmenu"},
       {"a.jpg", "clearsettings", "registercontextmenu"}, false},
      {"the word twice", {"clearsettings", "clearsettings"}, {}, false},
      {"a lone word that names a file here", {"clearsettings"}, {"clearsettings"}, false},
      {"the lone word", {"clearsettings"}, {}, true},
  };
  for (const auto& c : cases) {
    // The marker goes to a second folder so that the working folder holds nothing but the files of
    // the row.
    test::TempDir here, elsewhere;
    for (const std::string& name : c.filesHere) test::WriteFile(here / name, "photo");
    // Written anew for every row, because a run that clears deletes both.
    for (int kind : {apConfigFile, apMethodsFile}) test::WriteFile(GetAppPath(kind), "kept?");
    const std::string marker = elsewhere / "fresh";
    setenv(kClearAfterPidVariable, std::to_string(ended).c_str(), 1);
    setenv("ZELV_STANDIN_MARKER", marker.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child starts in this folder, where its relative names are looked up; the working
    // folder of the test process stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, here.Path().c_str());
    std::vector<std::string> arguments = {ZELV_CLEAR_STANDIN_PATH};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings' own buffers, so arguments must not be changed or
    // destroyed before the spawn. The null pointer added after the loop marks the end of the list.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t run = 0;
    const int spawned = posix_spawn(&run, ZELV_CLEAR_STANDIN_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv(kClearAfterPidVariable);
    unsetenv("ZELV_STANDIN_MARKER");
    ASSERT_EQ(spawned, 0) << c.name;
    ASSERT_EQ(waitpid(run, &status, 0), run) << c.name;
    // An exit status keeps only its low eight bits, so a program that ends with -1 is seen as 255
    // below.
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    // A run that is no administration run goes on to the window (the stand-in ends with -1).
    EXPECT_EQ(WEXITSTATUS(status), c.cleared ? 0 : 255) << c.name;
    EXPECT_EQ(platform::PathExists(GetAppPath(apConfigFile)), !c.cleared) << c.name;
    EXPECT_EQ(platform::PathExists(GetAppPath(apMethodsFile)), !c.cleared) << c.name;
    EXPECT_EQ(platform::PathExists(marker), c.cleared) << c.name;
    // A file that merely bears the name of a word must come through unchanged, whatever the run
    // did.
    for (const std::string& name : c.filesHere) EXPECT_EQ(test::ReadFile(here / name), "photo") << c.name;
  }
}
#endif

}  // namespace
}  // namespace zelv
