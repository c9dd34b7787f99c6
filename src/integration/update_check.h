// The daily look for a newer version: the request, the reply convention, the "update" file that
// remembers the last automatic check, and the background worker the window owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace zelv {

// The product number the update endpoint knows this program by.
constexpr int kUpdateProductNumber = 16;
// Replies of the maker's services are a few bytes; anything longer is not one of theirs.
constexpr size_t kServiceReplyCap = size_t(1) << 20;

// One check. Blocks the calling thread for the request.
class TUpdater {
 public:
  std::string ClientID;
  std::string NewVersion;  // out: the display text of the announced version, "" when none named
  // out: why the check could not tell (no connection, an HTTP error, an empty answer); "" when
  // the service gave an answer. A false answer with an error is "unknown", not "no new version".
  std::string Error;
  bool Cancelled = false;  // out: the user (or Abort) stopped the request
  // Set from another thread to cut a running request short (not owned).
  const std::atomic<bool>* Abort = nullptr;

  // True when the reply announces a new version. A failed request answers false and says why in
  // Error.
  bool CheckForUpdate();
  // "[UPDATE][04270100]..." -> "4.27.1": eight decimal digits in brackets at the 9th character;
  // anything else (signs, blanks, a hex prefix, too short) gives "".
  static std::string ParseNewVersion(const std::string& reply);
  // The reply convention: true when it announces a version ("[UPDATE]" anywhere).
  static bool ReadReply(const std::string& reply, std::string& newVersion);
  static std::string RequestURL(const std::string& clientID);
};

// The [update] section of the "update" file as the last automatic check left it.
struct TUpdateState {
  bool HasUpdate = false;
  int32_t CurrentVersion = 0;  // read default: the running version
  double Time = 0;             // day number, local time
  std::string Client;
  std::string NewVersion;
};

enum class TUpdateAction { Nothing, ShowStored, Request };

// 32 hexadecimal digits, nothing else.
bool IsValidClientID(const std::string& client);
// The file's day-number values: the user's decimal separator when written, either it or "." read.
std::string FormatUpdateTime(double dayNumber);
double ParseUpdateTime(const std::string& text);

// Reads the file; an unreadable or missing one gives the defaults.
TUpdateState ReadUpdateState(const std::string& fileName);
// What the start of the window does, given the state, the clock and the effective setting. A
// stored time later than now counts as no check at all (a wrong clock must not stop the checks).
TUpdateAction DecideUpdateCheck(const TUpdateState& state, double now, bool enabled);

struct TUpdateStart {
  TUpdateAction Action = TUpdateAction::Nothing;
  std::string ClientID;
  std::string StoredNewVersion;
};
// Reads the file, makes and saves a client identifier when there is no valid one (a file that
// cannot be written does not stop the check), and decides.
TUpdateStart PrepareUpdateCheck(const std::string& fileName, double now, bool enabled);
// Records a finished automatic check. Throws EInOutError when the file cannot be written.
void RecordUpdateResult(const std::string& fileName, double now, bool hasUpdate, const std::string& newVersion);

// Runs at most one automatic check on a worker thread. The result is handed to the main thread
// by a queued call and only while this controller lives; the destructor (or Stop) cuts the
// request short and joins the worker.
class TUpdateController {
 public:
  using TDone = std::function<void(bool hasUpdate, const std::string& newVersion)>;
  TUpdateController();
  ~TUpdateController();
  TUpdateController(const TUpdateController&) = delete;
  TUpdateController& operator=(const TUpdateController&) = delete;

  // Called on the main thread; done runs there later, unless Stop came first.
  void Start(const std::string& clientID, TDone done);
  void Stop();
  bool Running() const;

 private:
  struct TShared;
  std::shared_ptr<TShared> shared_;
};

}  // namespace zelv
