// The path-list message: other programs (the file manager actions, a second start of the
// program) hand paths to the running window through a local socket that only this user can
// reach. A message is a 32-bit little-endian byte count followed by that many bytes: each path in
// UTF-8 followed by one carriage return, then one NUL byte. The receiver answers with one
// acknowledgement byte (0x06) once it has handled the paths, so the sender knows they arrived. A
// message it cannot read (a count above the limit, or a text with no carriage return, such as
// plain lines ended by line feeds) is answered with one refusal byte (0x15), the reason in UTF-8
// and a line feed, and the connection is closed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace zelv {

// Messages above this size are refused with a reason.
constexpr uint32_t kMaxPathListMessage = 64u * 1024u * 1024u;
constexpr char kPathListAck = 0x06;
constexpr char kPathListRefusal = 0x15;
// Ends every refusal, so that a sender learns how to write the message.
inline constexpr const char* kPathListFormat =
    "A message is a 32-bit little-endian byte count, then that many bytes: each absolute path in "
    "UTF-8 followed by a carriage return, then one NUL byte.";

// The paths of a message that exist, split into files and folders, each sorted without regard
// to case.
struct TPathLists {
  std::vector<std::string> Files;
  std::vector<std::string> Folders;
};

// The pieces of a message text: read up to its NUL byte and never beyond its size, cut at every
// carriage return (a line feed right after one belongs to the separator, so CR LF lists read
// the same), empty pieces skipped, nothing after the last carriage return taken.
std::vector<std::string> SplitPathListText(const QByteArray& text);
// The pieces that are absolute paths of existing files or folders. Relative pieces mean nothing
// to this process (they were relative to the sender's folder) and are dropped like missing ones.
TPathLists SortPathListPieces(const std::vector<std::string>& pieces);
// The text of a message for these paths.
QByteArray BuildPathListText(const std::vector<std::string>& paths);

// The socket's file: $XDG_RUNTIME_DIR (else the temporary folder) / "TZelvMain-<user id>".
std::string PathListSocketName();

class TPathListServer : public QObject {
  Q_OBJECT
public:
  explicit TPathListServer(QObject* parent = nullptr);
  ~TPathListServer() override;

  // Starts listening unless another running instance already answers on the socket; false then
  // (the program runs on without receiving).
  bool Listen(const std::string& name = PathListSocketName());
  bool IsListening() const;

  // Called with the paths of each message, in arrival order.
  std::function<void(const TPathLists&)> OnPathList;
  // While this answers false (adding or a batch running) messages wait in arrival order.
  std::function<bool()> CanReceive;
  // Hands the waiting messages over while CanReceive allows; the window calls it when it is free.
  void ProcessQueue();
  size_t QueuedCount() const { return queue_.size(); }

private:
  struct TPending {
    QLocalSocket* Socket;  // may be gone when the sender gave up
    QByteArray Text;
  };
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);
  void Refuse(QLocalSocket* socket, const std::string& reason);

  QLocalServer* server_ = nullptr;
  std::deque<TPending> queue_;
  bool processing_ = false;
};

// Sends paths to a running instance and waits for its answer. False (with a reason) when no
// instance listens, the message is too large, the instance refused it (its reason) or no answer
// came within the time-out.
bool SendPathList(const std::vector<std::string>& paths, int timeoutMs, std::string* error = nullptr,
                  const std::string& name = PathListSocketName());

}  // namespace zelv
