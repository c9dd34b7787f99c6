#include "integration/path_list_client.h"

#include <QLocalSocket>
#include <QtEndian>
#include <unistd.h>

#include "platform/paths.h"

namespace zelv {

QByteArray BuildPathListText(const std::vector<std::string>& paths) {
  QByteArray text;
  for (const std::string& path : paths) {
    text.append(path.data(), static_cast<qsizetype>(path.size()));
    text.append('\r');
  }
  text.append('\0');
  return text;
}

std::string PathListSocketName() {
  std::string folder = platform::GetEnv("XDG_RUNTIME_DIR");
  if (folder.empty()) folder = platform::TempFolder();
  return platform::IncludeTrailingSlash(folder) + "TZelvMain-" + std::to_string(::getuid());
}

TPathListSend SendPathListMessage(const std::vector<std::string>& paths, int connectTimeoutMs, int answerTimeoutMs,
                                  std::string* error, const std::string& name) {
  const auto fail = [error](const char* reason, TPathListSend result = TPathListSend::Failed) {
    if (error) *error = reason;
    return result;
  };
  const QByteArray text = BuildPathListText(paths);
  if (static_cast<uint64_t>(text.size()) > kMaxPathListMessage) return fail("The path list is too large");
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(name));
  if (!socket.waitForConnected(connectTimeoutMs)) return fail("Zelvan Studio is not running", TPathListSend::NoListener);
  char header[4];
  qToLittleEndian<uint32_t>(static_cast<uint32_t>(text.size()), header);
  socket.write(header, 4);
  socket.write(text);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(answerTimeoutMs)) return fail("The paths could not be sent");
  if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(answerTimeoutMs)) return fail("Zelvan Studio did not answer");
  char answer = 0;
  if (socket.read(&answer, 1) != 1) return fail("Zelvan Studio did not answer");
  if (answer == kPathListRefusal) {
    while (socket.waitForReadyRead(answerTimeoutMs < 0 ? 5000 : answerTimeoutMs)) {
    }
    if (error) *error = socket.readAll().trimmed().toStdString();
    return TPathListSend::Failed;
  }
  if (answer != kPathListAck) return fail("Zelvan Studio did not answer");
  return TPathListSend::Delivered;
}

bool SendPathList(const std::vector<std::string>& paths, int timeoutMs, std::string* error, const std::string& name) {
  return SendPathListMessage(paths, timeoutMs, timeoutMs, error, name) == TPathListSend::Delivered;
}

}  // namespace zelv
