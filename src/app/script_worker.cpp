// The script worker: runs one script run for the program that started it, over the socket that
// is its standard input, fenced by the system, and ends. Started only by the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "script/script_wire.h"
#include "script/worker/worker_channel.h"
#include "script/worker/worker_engine.h"
#include "script/worker/worker_fence.h"

namespace {

using namespace zelv;
using script_wire::TMsg;
using script_wire::TReader;

// Exit codes the program tells apart.
constexpr int kOutOfMemory = 3;
constexpr int kProtocolError = 4;

void OnInterrupt(int) { worker::RequestStop(); }

// The attempts of the fence tests: each says what the system answered.
int TryForbidden(script_wire::TProbe what, const std::string& path) {
  int fd = -1;
  switch (what) {
    case script_wire::TProbe::OpenFile:
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case script_wire::TProbe::StartProgram: {
      char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
      char* const envp[] = {nullptr};
      ::execve(path.c_str(), argv, envp);
      return errno;
    }
    case script_wire::TProbe::OpenSocket:
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      break;
  }
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return errno;
}

int Serve() {
  worker::TWorkerChannel channel(0);
  TMsg type{};
  std::string_view payload;
  if (!channel.Read(type, payload)) return kProtocolError;
  if (type != TMsg::Start) {
    channel.Refuse(type, script_wire::TRefusal::Unreadable);
    return kProtocolError;
  }
  worker::TRunOptions options;
  TReader start(payload);
  options.ItemCount = start.I64();
  options.ApplyTo = start.U8();
  options.Strict = start.U8() != 0;
  options.LogLimit = start.I64();
  options.TimeoutMs = start.I64();
  options.ItemBytes = start.I64();
  options.MemoryLimit = start.I64();
  if (!start.Finished() || options.ItemCount < 0 || options.ItemBytes < 0 || options.TimeoutMs < 0 ||
      options.MemoryLimit < 0) {
    channel.Refuse(type, script_wire::TRefusal::Unreadable);
    return kProtocolError;
  }

  // The engine's own limit is 1 GiB; the rest is the worker's: the item values, a file text on
  // its way into the engine, the libraries.
  worker::TFenceLimits limits;
  limits.AddressSpaceBytes = (uint64_t{2} << 30) + 4 * static_cast<uint64_t>(options.ItemBytes);
  limits.CpuSeconds = static_cast<uint64_t>(options.TimeoutMs / 1000) + 3;
  const bool filtered = worker::RaiseFences(limits);

  worker::TScriptItems items;
  std::vector<std::string> chunks;  // the items' texts lie in these
  // A message that cannot be read is named to the program before the worker ends.
  auto refuse = [&](TMsg what) {
    channel.Refuse(what, script_wire::TRefusal::Unreadable);
    return kProtocolError;
  };
  for (;;) {
    if (!channel.Read(type, payload)) return kProtocolError;
    TReader reader(payload);
    if (type == TMsg::Run) break;
    if (type == TMsg::PreScript) {
      options.PreScript = payload;
    } else if (type == TMsg::ItemScript) {
      options.Script = payload;
    } else if (type == TMsg::Items) {
      const std::string& chunk = chunks.emplace_back(payload);
      TReader items_reader(chunk);
      const uint32_t first = items_reader.U32();
      const uint32_t count = items_reader.U32();
      if (first != items.size()) return refuse(type);
      for (uint32_t i = 0; i < count && items_reader.Ok(); ++i) worker::ReadScriptItem(items_reader, items.emplace_back());
      if (!items_reader.Finished()) return refuse(type);
    } else if (type == TMsg::Probe) {
      const auto what = static_cast<script_wire::TProbe>(reader.U8());
      const std::string path(reader.Text());
      if (!reader.Finished()) return refuse(type);
      const int result = TryForbidden(what, path);
      script_wire::TWriter(channel.Out(), TMsg::ProbeResult).U8(filtered ? 1 : 0).I32(result);
      if (!channel.Flush()) return kProtocolError;
    } else {
      return refuse(type);
    }
  }
  if (static_cast<int64_t>(items.size()) != options.ItemCount) return refuse(type);
  // No teardown: the process's end frees everything at once.
  ::_exit(worker::RunScripts(channel, options, items) ? 0 : kProtocolError);
}

}  // namespace

int main() {
  worker::PrepareWorkerProcess();
  // The program's request to stop waits, blocked, until it can be taken.
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR1, &action, nullptr);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGUSR1);
  ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  // The local time zone is read now: the fences allow no file to be opened later.
  ::tzset();
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  int code = 0;
  try {
    code = Serve();
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
  } catch (...) {
    code = kProtocolError;
  }
  // No teardown: the process's end frees everything at once.
  ::_exit(code);
}
