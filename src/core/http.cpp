/*
 * Sends HTTPS requests through libcurl and hands back the body, the status or an error text. The
 * download and post functions, also those of TWinDownloadFile, build a short-lived THttpSession
 * and turn a failure into an empty string; a caller that keeps its own session gets the whole
 * THttpResult and can reuse the connection. Both kinds of request meet in Perform, which sets the
 * options anew, drives the transfer in short turns with the wait hook between them, and then reads
 * the outcome from the multi handle.
 */
#include "core/http.h"

#include <curl/curl.h>

#include <csignal>

#include <mutex>

#include "core/utf8.h"
#include "core/version.h"
#include "core/wait_hook.h"
#include "platform/paths.h"

namespace zelv {

namespace {

constexpr const char* kHttpsPrefix = "https://";

// libcurl takes the URL apart, so a port or user name is not mistaken for the host. A URL it
// cannot parse gives false and is left for the transfer to refuse.
bool IsReservedInvalidHost(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool invalid = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
      std::string h = LowerCaseAscii(host);
      if (!h.empty() && h.back() == '.') h.pop_back();
      // ".invalid" has 8 characters: for "foo.invalid", 11 long, the comparison starts at 3, while
      // "myinvalid" does not match for want of the dot.
      invalid = h == "invalid" || (h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0);
      curl_free(host);
    }
  }
  curl_url_cleanup(u);
  return invalid;
}

struct TBodySink {
  std::string* Body;
  size_t Max;
  bool TooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TBodySink*>(user);
  const size_t n = size * count;
  // Tested before appending, so Body never grows past Max; a body of exactly Max bytes still
  // passes.
  if (sink->Body->size() + n > sink->Max) {
    sink->TooLarge = true;
    return 0;  // ends the transfer with an error
  }
  sink->Body->append(data, n);
  return n;
}

}  // namespace

void InitHttp() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Transfers run with signals off (they may run on worker threads), so a peer that closes the
    // connection while TLS writes to it would end the whole program with SIGPIPE: take the error
    // from the write instead.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct THttpSession::TState {
  CURL* Handle = nullptr;
  CURLM* Multi = nullptr;  // drives the transfer in turns of at most 100 ms; keeps the connection
};

THttpSession::THttpSession(THttpLimits limits) : state_(std::make_unique<TState>()), limits_(limits) {
  InitHttp();
  // Either handle may be null here; Perform tests both and reports the failure in its result.
  state_->Handle = curl_easy_init();
  state_->Multi = curl_multi_init();
}

THttpSession::~THttpSession() {
  if (state_->Handle) curl_easy_cleanup(state_->Handle);
  if (state_->Multi) curl_multi_cleanup(state_->Multi);
}

THttpResult THttpSession::Get(const std::string& url) { return Perform(url, nullptr); }

THttpResult THttpSession::Post(const std::string& url, const std::string& body) { return Perform(url, &body); }

THttpResult THttpSession::Perform(const std::string& url, const std::string* body) {
  if (url.compare(0, 8, kHttpsPrefix) != 0) throw EHttpError("URL must start with https://");
  THttpResult result;
  if (!state_->Handle || !state_->Multi) {
    result.Error = "The network library could not be started";
    return result;
  }
  if (IsReservedInvalidHost(url)) {
    result.Error = "Host not found";
    return result;
  }
  // A URL without a path posts to "/".
  std::string target = url;
  // The search starts at 8, past the slashes of the prefix, so that "host?q=1" after the prefix
  // becomes "host/?q=1".
  if (target.find('/', 8) == std::string::npos) {
    const size_t query = target.find('?', 8);
    target.insert(query == std::string::npos ? target.size() : query, "/");
  }
  CURL* h = state_->Handle;
  curl_easy_reset(h);  // keeps the connection cache
  TBodySink sink{&result.Body, limits_.MaxBodyBytes};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.ConnectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(limits_.TotalTimeoutMs));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kProgramNameAndVersion);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // libcurl does not read this variable on its own, unlike the curl command line tool.
  const std::string caBundle = platform::GetEnv("CURL_CA_BUNDLE");
  if (!caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.c_str());
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the bytes, so body has to live until the transfer
    // is over; the explicit size lets it hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // The wait hook runs between turns, so the window stays painted and can cancel; on other
  // threads it does nothing.
  CURLcode rc = CURLE_FAILED_INIT;
  bool cancelled = false;
  {
    TWaitScope wait;
    const int64_t total = limits_.TotalTimeoutMs;
    int64_t waited = 0;
    // If the handle cannot be added, rc keeps its initial CURLE_FAILED_INIT and the call ends as a
    // failure.
    if (curl_multi_add_handle(state_->Multi, h) == CURLM_OK) {
      int running = 1;
      while (running) {
        if (curl_multi_perform(state_->Multi, &running) != CURLM_OK || !running) break;
        // The poll returns early when the connection has something to do, so waited counts turns
        // in steps of 100 for the hook and is not a clock; the time-out itself is
        // CURLOPT_TIMEOUT_MS.
        curl_multi_poll(state_->Multi, nullptr, 0, 100, nullptr);
        waited += 100;
        if ((limits_.Abort && limits_.Abort->load()) || !CallWaitHook(waited, total)) {
          cancelled = true;
          break;
        }
      }
      int left = 0;
      // The transfer's own code comes through these messages, and removing the handle discards
      // them, so they are read first.
      while (CURLMsg* msg = curl_multi_info_read(state_->Multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
      // Ends a cancelled transfer and leaves the handle free to be added again by the next
      // request.
      curl_multi_remove_handle(state_->Multi, h);
    }
  }
  // Both the abort flag and the hook's refusal become Cancelled through this code.
  if (cancelled) rc = CURLE_ABORTED_BY_CALLBACK;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.Status);
  // The options point into this call's locals; none may outlive it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  if (rc == CURLE_OK) {
    result.Ok = true;
  } else {
    result.Body.clear();
    result.Cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
    // TooLarge is asked before errorText, because libcurl knows the stopped transfer just as a
    // failed write.
    result.Error = result.Cancelled ? "Cancelled" : sink.TooLarge ? "The answer is too large" : errorText[0] ? errorText : curl_easy_strerror(rc);
  }
  return result;
}

std::string TWinDownloadFile::DownloadToString(const std::string& url) {
  THttpSession session;
  THttpResult r = session.Get(url);
  return r.Ok ? std::move(r.Body) : std::string();
}

std::string TWinDownloadFile::Get(const std::string& url) { return DownloadToString(url); }

std::string TWinDownloadFile::Post(const std::string& url, const std::string& body) {
  THttpSession session;
  THttpResult r = session.Post(url, body);
  return r.Ok ? std::move(r.Body) : std::string();
}

std::string DownloadText(const std::string& url) { return TWinDownloadFile::Get(url); }

std::string PostText(const std::string& url, const std::string& body) { return TWinDownloadFile::Post(url, body); }

std::string DownloadText(const std::string& url, const THttpLimits& limits) {
  THttpSession session(limits);
  THttpResult r = session.Get(url);
  return r.Ok ? std::move(r.Body) : std::string();
}

std::string PostText(const std::string& url, const std::string& body, const THttpLimits& limits) {
  THttpSession session(limits);
  THttpResult r = session.Post(url, body);
  return r.Ok ? std::move(r.Body) : std::string();
}

// For example ("a", "1 2") and ("b", "x&y") give "a=1+2&b=x%26y"; names go in as they are, so they
// must not hold "&" or "=".
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) body += '&';
    body += fields[i].first;
    body += '=';
    body += EncodeURLValue(fields[i].second);
  }
  return body;
}

std::string PostFields(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields) {
  return PostText(url, FormBody(fields));
}

std::string EncodeURLValue(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // unsigned char keeps c >> 4 within 0 to 15 for bytes from 0x80 on: 0xE9 gives "%E9". A literal
  // "+" becomes "%2B", distinct from a blank.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '@' || c == '_') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace zelv
