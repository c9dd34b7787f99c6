/*
 * Runs a small HTTPS/1.1 server on loopback inside the test process. The constructor makes a
 * self-signed certificate, writes it to a file, binds a port and starts one accept thread, which
 * gives each connection its own worker thread. A worker completes the handshake, then repeatedly
 * parses a request, records it, asks the handler for a reply and sends it. The mutex guards the
 * handler and the recorded requests, while the counters and the stop flag are atomics. Blocking
 * waits also watch a wake pipe, so the destructor can end the threads and join them.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "test_support.h"

namespace zelv::test {

// Owned through tls_, which is destroyed after the destructor's body has joined every thread, so
// no worker loses the context while using it.
struct THttpsTestServer::TTls {
  SSL_CTX* Ctx = nullptr;
  ~TTls() {
    if (Ctx) SSL_CTX_free(Ctx);
  }
};

namespace {

// The certificate is passed as both issuer and subject because it signs itself. The "hash" value
// is computed from the subject's public key, so the key must be set before this is called.
// X509_add_ext stores a copy, hence the free.
void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

THttpsTestServer::THttpsTestServer() : tls_(std::make_unique<TTls>()) {
  // OpenSSL writes through plain write(): a client that leaves during the handshake (an aborted
  // request) must end that connection, not the test process.
  std::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  // Every server uses the same issuer name, so the serial is what tells their certificates apart.
  static std::atomic<long> serial{1};
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from an hour ago until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, NID_subject_key_identifier, "hash");
  // Clients that connect by address match it against an IP entry here, and BaseURL() uses this
  // address.
  AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  // The signature covers all the fields above, so nothing in the certificate may change after it.
  X509_sign(cert, key, EVP_sha256());

  static std::atomic<int> counter{0};
  certFile_ = TestRoot() + "/https-server-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".pem";
  FILE* f = std::fopen(certFile_.c_str(), "w");
  if (!f) throw std::runtime_error("certificate file");
  PEM_write_X509(f, cert);
  std::fclose(f);

  // The context takes its own references to the certificate and key, so both can be released right
  // after.
  tls_->Ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(tls_->Ctx, cert);
  SSL_CTX_use_PrivateKey(tls_->Ctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0)
    throw std::runtime_error("listen");
  // Port 0 let the kernel choose, so the real port has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  handler_ = [](const THttpsRequest&) { return THttpsReply{}; };
  // Started last, because the loop uses the socket, pipe, context and handler set up above.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

THttpsTestServer::~THttpsTestServer() {
  // The flag is set before the byte is written, so a woken thread sees it. Nobody reads the byte,
  // so the pipe stays readable and wakes every waiting thread, not just one.
  stop_ = true;
  (void)!::write(wakePipe_[1], "x", 1);
  // Only the accept thread adds to workers_, so it must end before that list is walked.
  acceptThread_.join();
  for (auto& t : workers_) t.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  if (trusted_) {
    if (hadBundle_)
      setenv("CURL_CA_BUNDLE", previousBundle_.c_str(), 1);
    else
      unsetenv("CURL_CA_BUNDLE");
  }
  std::remove(certFile_.c_str());
}

void THttpsTestServer::Trust() {
  // Only the first call saves the old value; a second would save this server's own path and
  // restore that.
  if (!trusted_) {
    const char* old = getenv("CURL_CA_BUNDLE");
    hadBundle_ = old != nullptr;
    if (old) previousBundle_ = old;
    trusted_ = true;
  }
  setenv("CURL_CA_BUNDLE", certFile_.c_str(), 1);
}

void THttpsTestServer::SetHandler(std::function<THttpsReply(const THttpsRequest&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<THttpsRequest> THttpsTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t THttpsTestServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// False on timeout, poll error or shutdown. A hang-up counts as readable, so that the following
// read reports the end.
bool THttpsTestServer::WaitReadable(int fd, int timeoutMs) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  const int rc = ::poll(fds, 2, timeoutMs);
  if (rc <= 0 || stop_) return false;
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void THttpsTestServer::AcceptLoop() {
  while (!stop_) {
    if (!WaitReadable(listenFd_, -1)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted on accept, so a connection whose handshake fails is included.
    const int connection = ++connections_;
    workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

void THttpsTestServer::Serve(int fd, int connection) {
  SSL* ssl = SSL_new(tls_->Ctx);
  SSL_set_fd(ssl, fd);
  std::string buffer;
  auto readMore = [&]() -> bool {
    // Bytes OpenSSL has already decrypted no longer show on the socket, so polling for them could
    // wait in vain.
    if (SSL_pending(ssl) == 0 && !WaitReadable(fd, 10000)) return false;
    char chunk[16384];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, size_t(n));
    return true;
  };
  if (WaitReadable(fd, 10000) && SSL_accept(ssl) == 1) {
    for (;;) {
      size_t end;
      // The buffer may already hold the next request, left over from the previous read.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) goto done;
      THttpsRequest request;
      request.Connection = connection;
      {
        const std::string head = buffer.substr(0, end);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" s1 is 3 and s2 is 6, so the target is the 2 characters from 4:
        // "/a".
        const size_t s1 = first.find(' '), s2 = first.rfind(' ');
        request.Method = first.substr(0, s1);
        request.Target = first.substr(s1 + 1, s2 - s1 - 1);
        request.Version = first.substr(s2 + 1);
        // The head excludes the closing blank line, so a request without headers has no line break
        // at all.
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
          size_t e = head.find("\r\n", pos);
          if (e == std::string::npos) e = head.size();
          const std::string line = head.substr(pos, e - pos);
          const size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            // A repeated header keeps its last value.
            request.Headers[Lower(line.substr(0, colon))] = value;
          }
          pos = e + 2;
        }
      }
      buffer.erase(0, end + 4);
      const size_t length = request.Header("content-length").empty() ? 0 : std::stoul(request.Header("content-length"));
      while (buffer.size() < length)
        if (!readMore()) goto done;
      request.Body = buffer.substr(0, length);
      buffer.erase(0, length);
      THttpsReply reply;
      {
        // Recorded before replying, so a client holding its reply finds its request in Requests().
        // The handler runs under this lock: it must not call SetHandler(), Requests() or
        // RequestCount(), and a slow one holds up other connections.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        reply = handler_(request);
      }
      if (reply.DelayMs > 0) {
        // Waiting on the pipe instead of sleeping lets shutdown cut the delay short.
        pollfd wake{wakePipe_[0], POLLIN, 0};
        ::poll(&wake, 1, reply.DelayMs);
        if (stop_) break;
      }
      // A dropped request stays recorded but does not count in RepliesSent().
      if (reply.Drop) break;
      std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " Reply\r\nContent-Length: " +
                        std::to_string(reply.Body.size()) + "\r\nContent-Type: text/plain\r\n" + reply.ExtraHeaders +
                        "\r\n" + reply.Body;
      if (SSL_write(ssl, out.data(), int(out.size())) <= 0) break;
      ++replies_;
    }
  }
done:
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace zelv::test
