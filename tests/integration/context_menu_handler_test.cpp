/*
 * Tests how selected paths travel from the context-menu handler to the program's window over a
 * Unix socket. A stub window serves that socket on its own thread, decodes and records the
 * messages and acknowledges them; the tests then compare its record with what they passed in. The
 * fixture supplies a temporary folder, a program file named in the registry and a handler whose
 * errors are collected instead of shown. The first tests call the handler directly, the later ones
 * run the helper as a process and steer it through environment variables. A test that opens its
 * window beforehand must wait for the socket file before it sends.
 */
#include "integration/context_menu_handler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "integration/context_menu.h"
#include "integration/path_list_client.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "test_support.h"

namespace zelv {
namespace {

// A window stand-in: takes messages on a socket, records their paths and answers at once.
class TStubWindow {
 public:
  // The thread starts in the body because stop_, fd_, mutex_ and messages_ are declared after
  // thread_ and must exist before Serve touches them. A delay imitates a program that needs time
  // to open its window.
  explicit TStubWindow(std::string name, int delayMs = 0) : name_(std::move(name)) {
    thread_ = std::thread([this, delayMs] {
      if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      Serve();
    });
  }
  // The order matters. Serve stores fd_ and then reads stop_, while this stores stop_ and then
  // reads fd_, so at least one side sees the other and the join ends. The shutdown wakes a blocked
  // accept; the close waits for the join so that the thread cannot use a descriptor number that
  // has been given out again.
  ~TStubWindow() {
    stop_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::unlink(name_.c_str());
  }
  // Returns a copy made under the lock, since the serving thread may still be adding messages.
  std::vector<std::vector<std::string>> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  void Serve() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Bound under another name and renamed once listening: the tests wait for the file, and a
    // connection between bind and listen would be refused.
    const std::string bound = name_ + ".b";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", bound.c_str());
    ::unlink(bound.c_str());
    ::unlink(name_.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::rename(bound.c_str(), name_.c_str()) != 0) {
      ::close(fd);
      ::unlink(bound.c_str());
      // fd_ stays -1 here, so the destructor just joins and has nothing to shut down or close.
      return;
    }
    fd_ = fd;
    while (!stop_) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) break;
      std::string data;
      char buffer[65536];
      uint32_t size = 0;
      // A stream may deliver a message in pieces, so bytes are gathered until the announced length
      // is there or the sender closes.
      for (;;) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() >= 4) {
          // The first four bytes are the length of the rest, lowest byte first: 2C 01 00 00 gives
          // 300, and reading stops at 304 bytes. The casts to uint8_t keep bytes from 0x80 up from
          // turning negative.
          size = uint8_t(data[0]) | uint8_t(data[1]) << 8 | uint8_t(data[2]) << 16 | uint32_t(uint8_t(data[3])) << 24;
          if (data.size() >= 4 + size) break;
        }
      }
      std::vector<std::string> paths;
      std::string piece;
      // A carriage return ends a path and a NUL ends the list, so "/a\r/b\r" and a NUL give two
      // paths. A name with a carriage return in it would arrive as two.
      for (size_t i = 4; i < data.size() && data[i] != '\0'; ++i) {
        if (data[i] == '\r') {
          paths.push_back(piece);
          piece.clear();
        } else {
          piece += data[i];
        }
      }
      {
        // Recorded before the acknowledgement goes out, so a sender that has waited for it finds
        // its message in Messages().
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(paths);
      }
      ::write(client, &kPathListAck, 1);
      ::close(client);
    }
  }
  std::string name_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> fd_{-1};
  std::mutex mutex_;
  std::vector<std::vector<std::string>> messages_;
};

class ContextMenuHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_ / "TZelvMain-test";
    program_ = dir_ / "zelvan-studio";
    test::WriteFile(program_, "#!/bin/sh\n");
    platform::TRegistry(platform::TRegistryRoot::LocalMachine).WriteString(kProgramKey, "path", program_);
    handler_.SocketName = socket_;
    // Errors go to a list, which lets a test check both their text and their number.
    handler_.ShowError = [this](const std::string& text) { errors_.push_back(text); };
    handler_.PollIntervalMs = 5;
    runtimeDir_ = platform::GetEnv("XDG_RUNTIME_DIR");
  }
  // The environment belongs to the whole process, so a changed XDG_RUNTIME_DIR would reach the
  // tests that follow.
  void TearDown() override { setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1); }
  std::string runtimeDir_;
  test::TempDir dir_;
  std::string socket_, program_;
  TZelvContextMenuHandler handler_;
  std::vector<std::string> errors_;
};

TEST_F(ContextMenuHandlerTest, HandsThePathsToTheRunningWindow) {
  TStubWindow window(socket_);
  while (!std::filesystem::exists(socket_)) std::this_thread::yield();
  const std::string cwd = std::filesystem::current_path().string();
  // The relative path must arrive joined to the current folder, and the non-ASCII name byte for
  // byte.
  handler_.Execute({"/a/one.jpg", "relative/two.jpg", "/a/Ž three.jpg"});
  EXPECT_EQ(handler_.ExitStatus, 0);
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0], (std::vector<std::string>{"/a/one.jpg", cwd + "/relative/two.jpg", "/a/Ž three.jpg"}));
  EXPECT_EQ(handler_.GetCaption(), "Add to Zelvan Studio");
  EXPECT_EQ(handler_.GetHelpText(), "Add selected items to Zelvan Studio");
}

TEST_F(ContextMenuHandlerTest, RefusedNamesAreNamedAndTheOthersSent) {
  TStubWindow window(socket_);
  while (!std::filesystem::exists(socket_)) std::this_thread::yield();
  handler_.Execute({"/a/ok.jpg", "/a/two\rlines.jpg", "/a/latin1-\xE9.jpg"});
  EXPECT_EQ(handler_.ExitStatus, 1);
  ASSERT_EQ(errors_.size(), 1u);
  // The carriage return is shown as a backslash and an "r", and the byte E9, which is not valid
  // UTF-8 there, as the replacement character EF BF BD. The exit status is 1 although the good
  // path was delivered.
  EXPECT_EQ(errors_[0], "These items cannot be handed to Zelvan Studio:\n/a/two\\rlines.jpg\n/a/latin1-\xEF\xBF\xBD.jpg");
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0], (std::vector<std::string>{"/a/ok.jpg"}));
  // More than twenty are cut.
  errors_.clear();
  std::vector<std::string> many(25, "/bad\r");
  handler_.Execute(many);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].substr(errors_[0].size() - 4), "\n...");
}

TEST_F(ContextMenuHandlerTest, StartsTheProgramAndWaitsForItsWindow) {
  std::unique_ptr<TStubWindow> window;
  std::string started;
  handler_.StartProgram = [&](const std::string& program) {
    started = program;
    // The socket appears about 50 ms after the start, so the handler, polling at 5 ms, has to try
    // several times.
    window = std::make_unique<TStubWindow>(socket_, 50);
    return true;
  };
  handler_.Execute({"/a/one.jpg"});
  EXPECT_EQ(started, program_);
  EXPECT_EQ(handler_.ExitStatus, 0);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Messages().size(), 1u);
}

TEST_F(ContextMenuHandlerTest, AProgramThatNeverListensOrIsMissing) {
  // Four polls of 5 ms keep the wait for a window that does not come to about 20 ms.
  handler_.PollCount = 4;
  int starts = 0;
  handler_.StartProgram = [&](const std::string&) { return ++starts, true; };
  handler_.Execute({"/a/one.jpg"});
  EXPECT_EQ(handler_.ExitStatus, 1);
  EXPECT_EQ(errors_, (std::vector<std::string>{"Error\nCould not open Zelvan Studio"}));
  platform::DeleteFile(program_);
  errors_.clear();
  handler_.Execute({"/a/one.jpg"});
  EXPECT_EQ(errors_, (std::vector<std::string>{"Error\nZelvan Studio not found"}));
  // Still one start, from the first call: a missing program file is reported without trying to
  // start it.
  EXPECT_EQ(starts, 1);
}

TEST_F(ContextMenuHandlerTest, TheHelperAsAProcessWithTenThousandPaths) {
  setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
  // The name is asked for after setenv, so the stub listens in the temporary folder, where the
  // helper will look too.
  TStubWindow window(PathListSocketName());
  while (!std::filesystem::exists(PathListSocketName())) std::this_thread::yield();
  platform::TProcessRequest request;
  request.Executable = ZELVCM_PATH;
  // The message comes to about 249,000 bytes, more than the stub's 64 KB buffer, so it takes
  // several reads.
  for (int i = 0; i < 10000; ++i) request.Arguments.push_back("/photos/picture " + std::to_string(i) + ".jpg");
  request.TimeoutMs = 60000;
  const platform::TProcessResult result = platform::RunProcess(request);
  EXPECT_TRUE(result.Succeeded()) << result.Error;
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0], request.Arguments);
}

TEST_F(ContextMenuHandlerTest, TheHelperWithoutADisplayWritesItsErrorToStderr) {
  setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
  platform::DeleteFile(program_);
  platform::TProcessRequest request;
  request.Executable = "/usr/bin/env";
  // With both display variables removed the helper has nowhere to show a window, and the message
  // must come out on stderr.
  request.Arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", ZELVCM_PATH, "/a/one.jpg"};
  request.TimeoutMs = 20000;
  const platform::TProcessResult result = platform::RunProcess(request);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Error, "Error\nZelvan Studio not found\n");
}

// Without a session folder the helper, run as the file managers run it, finds the window's socket
// in the private folder of the user, and refuses a folder of that name that is not private (a
// planted link, a folder others can enter) without sending anything or starting the program.
TEST_F(ContextMenuHandlerTest, WithoutARuntimeFolderTheHelperUsesOnlyThePrivateFolder) {
  // A destructor restores the variable even when an ASSERT leaves the test early; TearDown does
  // not cover TMPDIR.
  struct TRestoreTmpdir {
    std::string Value = platform::GetEnv("TMPDIR");
    ~TRestoreTmpdir() {
      if (Value.empty())
        unsetenv("TMPDIR");
      else
        setenv("TMPDIR", Value.c_str(), 1);
    }
  } restoreTmpdir;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir_.Path().c_str(), 1);
  const std::string folder = dir_ / ("zelvan-studio-" + std::to_string(::getuid()));
  const std::string socketName = "TZelvMain-" + std::to_string(::getuid());
  // The trap gets mode 0700, so its permissions give no reason to refuse it and the link itself
  // has to be noticed.
  const std::string trap = dir_ / "trap";
  std::filesystem::create_directory(trap);
  ::chmod(trap.c_str(), 0700);
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* refusal;  // none: delivered
  } cases[] = {
      {"no folder yet", [] {}, nullptr},
      {"a link to someone's folder", [&] { std::filesystem::create_directory_symlink(trap, folder); }, "a symbolic link"},
      {"a folder others can enter",
       [&] {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0755);
       },
       "mode 0755, not 0700"},
  };
  for (const auto& c : cases) {
    // This removes a link without following it, so the trap folder survives for the next case.
    std::filesystem::remove_all(folder);
    c.plant();
    // A window in the private folder, and one listening where a trap would lead.
    std::unique_ptr<TStubWindow> window, trapped = std::make_unique<TStubWindow>(trap + "/" + socketName);
    if (!c.refusal) {
      // The stub creates no folders, so its bind depends on this call having made the private one.
      ASSERT_EQ(PathListSocketName(), folder + "/" + socketName);
      window = std::make_unique<TStubWindow>(PathListSocketName());
    }
    // The deadline turns a stub that failed to listen into failed expectations instead of an
    // endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((!std::filesystem::exists(trap + "/" + socketName) ||
            (window && !std::filesystem::exists(folder + "/" + socketName))) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    platform::TProcessRequest request;
    request.Executable = "/usr/bin/env";
    request.Arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", ZELVCM_PATH, "/a/one.jpg"};
    request.TimeoutMs = 20000;
    const platform::TProcessResult result = platform::RunProcess(request);
    if (c.refusal) {
      EXPECT_EQ(result.ExitCode, 1) << c.name;
      // Searching backwards from position 0 can match just at the start, which makes this a prefix
      // test.
      EXPECT_EQ(result.Error.rfind("Error\nThe folder " + folder + " is not private to this user (", 0), 0u) << result.Error;
      EXPECT_NE(result.Error.find(c.refusal), std::string::npos) << c.name << ": " << result.Error;
    } else {
      EXPECT_TRUE(result.Succeeded()) << c.name << ": " << result.Error;
      ASSERT_TRUE(window) << c.name;
      EXPECT_EQ(window->Messages(), (std::vector<std::vector<std::string>>{{"/a/one.jpg"}})) << c.name;
    }
    EXPECT_TRUE(trapped->Messages().empty()) << c.name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zelv
