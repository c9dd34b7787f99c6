// An HTTPS server inside the test process: 127.0.0.1, an ephemeral port, a self-signed
// certificate made when it starts. Every request is recorded; replies are scripted, with delays
// and dropped connections. Clients trust it through CURL_CA_BUNDLE (Trust()).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelv::test {

struct THttpsRequest {
  std::string Method, Target, Version;
  std::map<std::string, std::string> Headers;  // names lower-cased
  std::string Body;
  int Connection = 0;  // which connection carried it (counted from 1)
  std::string Header(const std::string& lowerName) const {
    auto it = Headers.find(lowerName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

struct THttpsReply {
  int Status = 200;
  std::string Body;
  std::string ExtraHeaders;  // complete lines, each ending in "\r\n"
  int DelayMs = 0;           // before the reply is sent
  bool Drop = false;         // close the connection instead of answering
};

class THttpsTestServer {
 public:
  THttpsTestServer();
  ~THttpsTestServer();
  THttpsTestServer(const THttpsTestServer&) = delete;
  THttpsTestServer& operator=(const THttpsTestServer&) = delete;

  int Port() const { return port_; }
  std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The server's certificate (PEM), a file that lives as long as the server.
  const std::string& CertificateFile() const { return certFile_; }
  // Points CURL_CA_BUNDLE at this server's certificate (restored by the destructor).
  void Trust();

  void SetHandler(std::function<THttpsReply(const THttpsRequest&)> handler);
  std::vector<THttpsRequest> Requests() const;
  size_t RequestCount() const;
  int ConnectionCount() const { return connections_.load(); }
  // The replies written so far: a client that returned while its reply was still delayed did not
  // wait for it.
  int RepliesSent() const { return replies_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  bool WaitReadable(int fd, int timeoutMs) const;

  struct TTls;
  std::unique_ptr<TTls> tls_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::string certFile_;
  std::string previousBundle_;
  bool hadBundle_ = false, trusted_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> replies_{0};
  mutable std::mutex mutex_;
  std::function<THttpsReply(const THttpsRequest&)> handler_;
  std::vector<THttpsRequest> requests_;
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
};

}  // namespace zelv::test
