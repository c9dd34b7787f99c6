// The receiving half of the path-list message (the message and the sender: integration/
// path_list_client.h). A message it cannot read (a count above the limit, or a text with no
// carriage return, such as plain lines ended by line feeds) is answered with one refusal byte,
// the reason and a line feed, and the connection is closed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "integration/path_list_client.h"

class QLocalServer;
class QLocalSocket;

namespace zelv {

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
  // The socket is kept (not deleted when its sender hangs up) until its message was handed
  // over; the guard covers whatever else may end it meanwhile.
  struct TPending {
    QPointer<QLocalSocket> Socket;
    QByteArray Text;
  };
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);
  void Refuse(QLocalSocket* socket, const std::string& reason);

  QLocalServer* server_ = nullptr;
  std::deque<TPending> queue_;
  bool processing_ = false;
};

}  // namespace zelv
