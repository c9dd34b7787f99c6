#include "ui/main/path_list_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>
#include <QtEndian>
#include <unistd.h>

#include <algorithm>

#include "core/text_utils.h"
#include "core/utf8.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "ui/main/paths_aside.h"

namespace zelv {

std::vector<std::string> SplitPathListText(const QByteArray& text) {
  std::vector<std::string> pieces;
  const qsizetype nul = text.indexOf('\0');
  const qsizetype end = nul < 0 ? text.size() : nul;
  qsizetype start = 0;
  while (start < end) {
    const qsizetype cr = text.indexOf('\r', start);
    if (cr < 0 || cr >= end) break;
    if (cr > start) pieces.emplace_back(text.constData() + start, static_cast<size_t>(cr - start));
    start = cr + 1;
    if (start < end && text[start] == '\n') ++start;
  }
  return pieces;
}

TPathLists SortPathListPieces(const std::vector<std::string>& pieces) {
  std::vector<std::string> paths;
  for (const std::string& piece : pieces)
    if (!piece.empty() && piece.front() == '/' && IsValidUtf8(piece)) paths.push_back(platform::ExpandFileName(piece));
  TPathLists lists;
  // Another instance may send many paths: they are looked up with the window painting.
  SortPathsAside(nullptr, paths, lists.Files, lists.Folders);
  const auto byText = [](const std::string& a, const std::string& b) { return CompareTextIgnoringCase(a, b) < 0; };
  std::stable_sort(lists.Files.begin(), lists.Files.end(), byText);
  std::stable_sort(lists.Folders.begin(), lists.Folders.end(), byText);
  return lists;
}

TPathListServer::TPathListServer(QObject* parent) : QObject(parent) {}

TPathListServer::~TPathListServer() = default;

bool TPathListServer::Listen(const std::string& name) {
  const QString qname = QString::fromStdString(name);
  {
    // A socket file may be left over from a program that ended without closing it; only a live
    // answer means another instance receives.
    QLocalSocket probe;
    probe.connectToServer(qname);
    if (probe.waitForConnected(200)) {
      probe.disconnectFromServer();
      return false;
    }
  }
  QLocalServer::removeServer(qname);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(qname)) {
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] { OnNewConnection(); });
  return true;
}

bool TPathListServer::IsListening() const { return server_ != nullptr && server_->isListening(); }

void TPathListServer::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    // A sender may hang up while its message waits (behind a modal box, say): the paths are still
    // added, and the queue still holds the socket, which goes only once it has been answered.
    connect(socket, &QLocalSocket::disconnected, socket, [socket] {
      if (!socket->property("zelvQueued").toBool()) socket->deleteLater();
    });
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void TPathListServer::OnReadyRead(QLocalSocket* socket) {
  // The whole message is collected on the socket first; nothing is taken before it is complete.
  if (socket->property("zelvDone").toBool()) {
    socket->readAll();
    return;
  }
  if (socket->bytesAvailable() < 4) return;
  char header[4];
  socket->peek(header, 4);
  const uint32_t size = qFromLittleEndian<uint32_t>(header);
  if (size > kMaxPathListMessage) {
    // Most often a sender that writes plain lines: its first four characters read as a huge count.
    Refuse(socket, "The message announces " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(kMaxPathListMessage) + " accepted. " + kPathListFormat);
    return;
  }
  if (socket->bytesAvailable() < static_cast<qint64>(size) + 4) return;
  socket->read(4);
  QByteArray text = socket->read(size);
  socket->setProperty("zelvDone", true);
  const qsizetype end = text.indexOf('\0');
  const QByteArray body = end < 0 ? text : text.left(end);
  // The NUL byte ends the text. Anything but NUL bytes after it means a path held one, and the
  // system would read that path cut short: a different file.
  if (end >= 0 && std::any_of(text.cbegin() + end, text.cend(), [](char c) { return c != '\0'; })) {
    Refuse(socket, std::string("A path in the message holds a NUL byte; such a name cannot be handed to the "
                               "file system. ") + kPathListFormat);
    return;
  }
  if (!body.isEmpty() && SplitPathListText(text).empty()) {
    Refuse(socket, std::string("The message holds no path ended by a carriage return. ") + kPathListFormat);
    return;
  }
  socket->setProperty("zelvQueued", true);
  queue_.push_back({QPointer<QLocalSocket>(socket), std::move(text)});
  ProcessQueue();
}

void TPathListServer::Refuse(QLocalSocket* socket, const std::string& reason) {
  socket->setProperty("zelvDone", true);
  const QByteArray answer = kPathListRefusal + QByteArray::fromStdString(reason) + '\n';
  socket->write(answer);
  socket->flush();
  socket->disconnectFromServer();
}

void TPathListServer::ProcessQueue() {
  if (processing_) return;
  processing_ = true;
  try {
    while (!queue_.empty() && (!CanReceive || CanReceive())) {
      TPending pending = std::move(queue_.front());
      queue_.pop_front();
      const QPointer<QLocalSocket> socket = pending.Socket;
      const TPathLists lists = SortPathListPieces(SplitPathListText(pending.Text));
      try {
        if (OnPathList) OnPathList(lists);
      } catch (...) {
        // The sender is answered in any case; the window reports its own failures.
      }
      if (socket) {
        socket->setProperty("zelvQueued", false);
        if (socket->state() == QLocalSocket::ConnectedState) {
          // Its hang-up after the answer deletes it.
          socket->write(&kPathListAck, 1);
          socket->flush();
          socket->disconnectFromServer();
        } else {
          socket->deleteLater();
        }
      }
    }
  } catch (...) {
  }
  processing_ = false;
}

}  // namespace zelv
