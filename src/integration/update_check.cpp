/*
 * Decides whether to ask the update service for a newer version, asks it, and keeps the outcome in
 * an ini file. PrepareUpdateCheck reads the stored state, makes sure there is a client identifier
 * and picks an action through DecideUpdateCheck. TUpdateController runs a TUpdater request on a
 * worker thread and queues the result to the main thread. RecordUpdateResult writes the values
 * that the next decision reads.
 */
#include "integration/update_check.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <charconv>
#include <cmath>
#include <thread>

#include "core/date_utils.h"
#include "core/http.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/service_url.h"
#include "core/version.h"
#include "platform/system.h"

namespace zelv {

namespace {

constexpr const char* kSection = "update";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string NewClientID() {
  std::string id;
  // Keeping just the hex digits drops the braces and hyphens of a GUID and leaves the 32 digits
  // that IsValidClientID asks for.
  for (char c : platform::CreateGuid())
    if (IsHexDigit(c)) id += c;
  return id;
}

}  // namespace

std::string TUpdater::RequestURL(const std::string& clientID) {
  std::string lang = TLang::CurrentLanguage();
  if (lang.empty()) lang = "en";
  return ServiceBaseURL() + "/softwareupdate?obj=" + std::to_string(kUpdateProductNumber) +
         "&ver=" + std::to_string(kProgramVersion) + "&cli=" + EncodeURLValue(clientID) +
         "&lang=" + EncodeURLValue(lang);
}

bool TUpdater::CheckForUpdate() {
  NewVersion.clear();
  Error.clear();
  Cancelled = false;
  try {
    THttpLimits limits;
    limits.MaxBodyBytes = kServiceReplyCap;
    limits.Abort = Abort;
    THttpSession session(limits);
    const THttpResult result = session.Get(RequestURL(ClientID));
    if (!result.Ok) {
      Cancelled = result.Cancelled;
      Error = result.Error.empty() ? "The service could not be reached" : result.Error;
      return false;
    }
    if (result.Status < 200 || result.Status > 299) {
      Error = "The service answered with HTTP status " + std::to_string(result.Status);
      return false;
    }
    // The service always says something; nothing at all is a broken answer, not a "no".
    if (result.Body.empty()) {
      Error = "The service gave an empty answer";
      return false;
    }
    return ReadReply(result.Body, NewVersion);
  } catch (const std::exception& e) {
    NewVersion.clear();
    Error = e.what();
    return false;
  } catch (...) {
    // No exception may leave this function: the controller calls it on a std::thread, where an
    // escaping one would end the program.
    NewVersion.clear();
    Error = "Unknown error";
    return false;
  }
}

// The two results are independent: "[UPDATE]" without a readable number gives true and an empty
// version, and a number in the right place is stored even when the answer is false.
bool TUpdater::ReadReply(const std::string& reply, std::string& newVersion) {
  newVersion = ParseNewVersion(reply);
  return reply.find("[UPDATE]") != std::string::npos;
}

std::string TUpdater::ParseNewVersion(const std::string& reply) {
  // "[UPDATE]" fills positions 0 to 7, so '[' is at 8, the digits at 9 to 16 and ']' at 17, which
  // takes at least 18 characters. Eight digits stay below 100000000, so the int32_t cannot
  // overflow.
  if (reply.size() < 18 || reply[8] != '[' || reply[17] != ']') return "";
  int32_t number = 0;
  for (size_t i = 9; i < 17; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return "";
    number = number * 10 + (reply[i] - '0');
  }
  return number == 0 ? "" : VersionToText(number);
}

bool IsValidClientID(const std::string& client) {
  if (client.size() != 32) return false;
  for (char c : client)
    if (!IsHexDigit(c)) return false;
  return true;
}

std::string FormatUpdateTime(double dayNumber) {
  char buffer[64];
  // to_chars ignores the locale, so there is a "." to trim at: 45000.5 becomes "45000.5000000000"
  // and then "45000.5". A number too long for the buffer is written as "0", which reads back as no
  // check.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, dayNumber, std::chars_format::fixed, 10);
  std::string text = ec == std::errc() ? std::string(buffer, end) : "0";
  // Trailing zeros carry nothing.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, platform::DecimalSeparator());
  return text;
}

double ParseUpdateTime(const std::string& textIn) {
  std::string text = textIn;
  const std::string separator = platform::DecimalSeparator();
  // Turns the first separator into the "." that from_chars needs: with a comma as separator,
  // "45000,5" and "45000.5" both read as 45000.5.
  if (!separator.empty() && separator != ".") {
    const size_t at = text.find(separator);
    if (at != std::string::npos) text.replace(at, separator.size(), ".");
  }
  double value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  // Characters left over after the number, or a value such as "inf", make the result 0, a time so
  // old that a check is due.
  if (ec != std::errc() || end != last || !std::isfinite(value)) return 0;
  return value;
}

TUpdateState ReadUpdateState(const std::string& fileName) {
  TUpdateState state;
  state.CurrentVersion = kProgramVersion;
  try {
    TIniFile ini(fileName);
    state.HasUpdate = ini.ReadBool(kSection, "has_update", false);
    state.CurrentVersion = ini.ReadInteger(kSection, "currentversion", kProgramVersion);
    state.Time = ParseUpdateTime(ini.ReadString(kSection, "time", "0"));
    state.Client = ini.ReadString(kSection, "client", "");
    state.NewVersion = ini.ReadString(kSection, "newversion", "");
  } catch (const std::exception&) {
    // The exception can come after some fields were filled, so the state starts over instead of
    // mixing file values with defaults.
    state = TUpdateState();
    state.CurrentVersion = kProgramVersion;
  }
  return state;
}

TUpdateAction DecideUpdateCheck(const TUpdateState& state, double now, bool enabled) {
  if (!enabled) return TUpdateAction::Nothing;
  // Times are day numbers, so 1.0 is 24 hours. With now at 45000.5 the threshold is 44999.5: a
  // check made at 45000.0 by this version shows the stored update or does nothing, one made at
  // 44999.0 leads to a request.
  const double threshold = now - 1.0;
  // A check "made" later than now was made by a wrong clock or an edited file: none was made.
  const double time = state.Time > now ? 0.0 : state.Time;
  // A result recorded by another program version does not count, so the first enabled check after
  // a version change asks again.
  const bool sameVersion = state.CurrentVersion == kProgramVersion;
  if (state.HasUpdate && sameVersion && time > threshold) return TUpdateAction::ShowStored;
  if (!(time < threshold) && sameVersion) return TUpdateAction::Nothing;
  return TUpdateAction::Request;
}

TUpdateStart PrepareUpdateCheck(const std::string& fileName, double now, bool enabled) {
  TUpdateState state = ReadUpdateState(fileName);
  // This runs with checks disabled too, because the identifier is settled before the decision.
  if (!IsValidClientID(state.Client)) {
    state.Client = NewClientID();
    try {
      TIniFile ini(fileName);
      ini.SetUtf16(true);
      ini.WriteString(kSection, "client", state.Client);
      ini.UpdateFile();
    } catch (const std::exception&) {
      // The identifier then lives for this run only; the check still runs.
    }
  }
  TUpdateStart start;
  start.ClientID = state.Client;
  start.StoredNewVersion = state.NewVersion;
  start.Action = DecideUpdateCheck(state, now, enabled);
  return start;
}

void RecordUpdateResult(const std::string& fileName, double now, bool hasUpdate, const std::string& newVersion) {
  TIniFile ini(fileName);
  ini.SetUtf16(true);
  ini.WriteString(kSection, "time", FormatUpdateTime(now));
  ini.WriteInteger(kSection, "currentversion", kProgramVersion);
  ini.WriteBool(kSection, "has_update", hasUpdate);
  ini.WriteString(kSection, "newversion", newVersion);
  ini.UpdateFile();
}

// ---------------------------------------------------------------------------------------------

struct TUpdateController::TShared {
  std::thread Worker;
  std::atomic<bool> Abort{false};
  std::atomic<bool> Running{false};
};

TUpdateController::TUpdateController() : shared_(std::make_shared<TShared>()) {}

TUpdateController::~TUpdateController() { Stop(); }

void TUpdateController::Start(const std::string& clientID, TDone done) {
  // A finished worker stays joinable until Stop joins it, so a second Start does nothing until
  // then, even when Running is already false.
  if (shared_->Running || shared_->Worker.joinable()) return;  // one check per window
  shared_->Abort = false;
  shared_->Running = true;
  // The queued call holds only a weak pointer, so it does not keep the state alive after the
  // controller and can tell when it is gone.
  std::weak_ptr<TShared> weak = shared_;
  TShared* shared = shared_.get();  // outlives the worker: Stop joins it
  shared_->Worker = std::thread([shared, weak, clientID, done = std::move(done)]() mutable {
    TUpdater updater;
    updater.ClientID = clientID;
    updater.Abort = &shared->Abort;
    const bool hasUpdate = updater.CheckForUpdate();
    const std::string newVersion = updater.NewVersion;
    const bool aborted = shared->Abort;
    shared->Running = false;
    if (aborted) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // Queued to the application object, done runs in the main thread's event loop. The worker
      // does not wait for it, so Stop can join from that thread without a deadlock.
      QMetaObject::invokeMethod(
          app,
          [weak, hasUpdate, newVersion, done = std::move(done)] {
            std::shared_ptr<TShared> alive = weak.lock();
            if (!alive || alive->Abort) return;
            try {
              done(hasUpdate, newVersion);
            } catch (...) {
              // The result handler's failures (an unwritable "update" file) stay here.
            }
          },
          Qt::QueuedConnection);
    }
  });
}

// Abort is set before the join so that the request can end early. It stays set until the next
// Start, and a queued result that finds it set is dropped.
void TUpdateController::Stop() {
  shared_->Abort = true;
  if (shared_->Worker.joinable()) shared_->Worker.join();
  shared_->Running = false;
}

bool TUpdateController::Running() const { return shared_->Running; }

}  // namespace zelv
