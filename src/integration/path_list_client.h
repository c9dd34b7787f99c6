// The sending half of the path-list message: other programs (the file-manager helper, a second
// start of the program) hand paths to the running window through a local socket that only this
// user can reach. A message is a 32-bit little-endian byte count followed by that many bytes:
// each path in UTF-8 followed by one carriage return, then one NUL byte. The receiver answers
// with one acknowledgement byte (0x06) once it has handled the paths. A message it cannot read is
// answered with one refusal byte (0x15), the reason in UTF-8 and a line feed.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

namespace zelv {

// Messages above this size are refused with a reason.
constexpr uint32_t kMaxPathListMessage = 64u * 1024u * 1024u;
constexpr char kPathListAck = 0x06;
constexpr char kPathListRefusal = 0x15;
// Ends every refusal, so that a sender learns how to write the message.
inline constexpr const char* kPathListFormat =
    "A message is a 32-bit little-endian byte count, then that many bytes: each absolute path in "
    "UTF-8 followed by a carriage return, then one NUL byte.";

// The text of a message for these paths (without the byte count).
std::string PathListMessageText(const std::vector<std::string>& paths);
inline QByteArray BuildPathListText(const std::vector<std::string>& paths) {
  return QByteArray::fromStdString(PathListMessageText(paths));
}

// The socket's file: platform::RuntimeFolder() + "TZelvMain-<user id>". Throws when that folder is
// refused (it is not private to this user): neither end may use a socket there.
std::string PathListSocketName();

enum class TPathListSend { Delivered, NoListener, Failed };

// Connects (within connectTimeoutMs), sends and waits for the answer: within answerTimeoutMs, or
// below 0 until it comes or the window closes the connection (the window answers only after
// adding, which may wait for the user).
TPathListSend SendPathListMessage(const std::vector<std::string>& paths, int connectTimeoutMs, int answerTimeoutMs,
                                  std::string* error = nullptr, const std::string& name = PathListSocketName());

// Sends paths to a running instance and waits for its answer, each step within timeoutMs. False
// (with a reason) when no instance listens, the message is too large, the instance refused it
// (its reason) or no answer came within the time-out.
bool SendPathList(const std::vector<std::string>& paths, int timeoutMs, std::string* error = nullptr,
                  const std::string& name = PathListSocketName());

}  // namespace zelv
