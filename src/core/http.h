// The program's whole network transport: HTTPS GET and HTTPS form posts. Calls block the calling
// thread until the transfer ends; they are safe on any thread (the statistics sender posts from
// a worker). Only https:// addresses are taken, redirects lead only to https:// (at most 5), and
// every request has a connect and a total time-out and a cap on the body it reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"

namespace zelv {

// "URL must start with https://".
class EHttpError : public Exception {
 public:
  using Exception::Exception;
};

struct THttpResult {
  bool Ok = false;       // the transfer completed; the body may still be empty
  long Status = 0;       // the HTTP status (not judged: an error page is a body like any other)
  std::string Body;
  std::string Error;     // why it failed
  bool Cancelled = false;  // the wait hook asked to stop
};

struct THttpLimits {
  int64_t ConnectTimeoutMs = 10000;
  int64_t TotalTimeoutMs = 30000;
  size_t MaxBodyBytes = size_t(16) << 20;
  // Set from another thread to end a running transfer within about 100 ms (a background check
  // stopped at exit). Not owned.
  const std::atomic<bool>* Abort = nullptr;
};

// One connection reused over several requests of one thread (one geocoding run keeps its TLS
// connection). Not shared between threads.
class THttpSession {
 public:
  explicit THttpSession(THttpLimits limits = {});
  ~THttpSession();
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  // Raise EHttpError for a URL that does not begin with "https://" (exactly), before any
  // network activity. A failure to connect, refused certificate, time-out or oversized body
  // gives Ok false.
  THttpResult Get(const std::string& url);
  THttpResult Post(const std::string& url, const std::string& body);

 private:
  THttpResult Perform(const std::string& url, const std::string* body);
  struct TState;
  std::unique_ptr<TState> state_;
  THttpLimits limits_;
};

class TWinDownloadFile {
 public:
  // The body of url, "" when the download fails.
  static std::string DownloadToString(const std::string& url);
  static std::string Get(const std::string& url);
  // HTTPS POST of body as form data; "" when the connection or the request fails.
  static std::string Post(const std::string& url, const std::string& body);
};

std::string DownloadText(const std::string& url);
std::string PostText(const std::string& url, const std::string& body);
// The same with limits of the caller's own (a smaller body cap, an abort flag).
std::string DownloadText(const std::string& url, const THttpLimits& limits);
std::string PostText(const std::string& url, const std::string& body, const THttpLimits& limits);
// The pairs as name=EncodeURLValue(value), joined with "&" (names are not encoded), then posted.
std::string PostFields(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields);
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);
// A-Z a-z 0-9 and "*-.@_" stay, a blank becomes "+", every other byte "%XX" (upper case).
std::string EncodeURLValue(const std::string& text);

// Prepares the transport once for the whole program (also done on first use).
void InitHttp();

}  // namespace zelv
