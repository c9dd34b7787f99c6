/*
 * Exercises how a list of paths travels between processes: the text form that is split and built,
 * the sorting of its pieces into files and folders, and the exchange over a local socket. The
 * server is driven by the event loop of the test's own thread, so senders run on other threads
 * while the test pumps events. Each wait has a time limit, so a lost message fails a check instead
 * of hanging the run.
 */
#include "ui/main/path_list_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QtEndian>
#include <atomic>
#include <thread>

#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// Explicit lengths matter where a NUL byte sits inside the text: without the 7, the array would
// end at that byte and the case would prove nothing. In the CR LF case the second piece arrives as
// "\n/b", so its leading line feed has to go.
TEST(PathListText, SplitsAtCarriageReturns) {
  struct Case {
    QByteArray text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {QByteArray("/a\r/b\r/c\r", 9), {"/a", "/b", "/c"}},
      {QByteArray("/a\r/b"), {"/a"}},                              // nothing after the last CR
      {QByteArray("/a\r\n/b\r\n"), {"/a", "/b"}},                  // CR LF lists read the same
      {QByteArray("\r\r/a\r"), {"/a"}},                            // empty pieces skipped
      {QByteArray("/a\r\0/b\r", 7), {"/a"}},                       // stops at the NUL byte
      {QByteArray(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPathListText(c.text), c.want) << c.text.toStdString();
}

// Relative, missing and undecodable entries drop out without failing the rest. A.txt is passed
// after b.txt yet comes first, so the result is sorted and not in order of arrival.
TEST(PathListText, KeepsExistingAbsolutePathsSortedByKind) {
  TempDir dir;
  WriteFile(dir / "b.txt", "x");
  WriteFile(dir / "A.txt", "x");
  WriteFile(dir / "sub/x.txt", "x");
  const TPathLists lists = SortPathListPieces({dir / "b.txt", "relative.txt", dir / "missing", dir / "sub",
                                               dir / "A.txt", std::string("/tmp/\xff\xfe")});
  EXPECT_EQ(lists.Files, (std::vector<std::string>{dir / "A.txt", dir / "b.txt"}));
  EXPECT_EQ(lists.Folders, (std::vector<std::string>{dir / "sub"}));
}

// Splitting does not consult the disk, so these paths need not exist. The closing NUL belongs to
// the built text, and spaces and non-ASCII letters must survive the round trip.
TEST(PathListText, BuildsWhatItSplits) {
  const std::vector<std::string> paths = {"/x/ä ö.txt", "/y"};
  const QByteArray text = BuildPathListText(paths);
  EXPECT_EQ(text.back(), '\0');
  EXPECT_EQ(SplitPathListText(text), paths);
}

TEST(PathListServer, DeliversAMessageAndAcknowledgesIt) {
  TempDir dir;
  WriteFile(dir / "one.txt", "1");
  WriteFile(dir / "two.txt", "2");
  const std::string name = dir / "socket";
  TPathListServer server;
  ASSERT_TRUE(server.Listen(name));
  std::vector<TPathLists> received;
  server.OnPathList = [&](const TPathLists& lists) { received.push_back(lists); };
  std::string error;
  bool sent = false;
  // The sender's thread owns sent and error until the join; reading them earlier would be a data
  // race.
  std::thread sender([&] { sent = SendPathList({dir / "two.txt", dir / "one.txt"}, 3000, &error, name); });
  QElapsedTimer timer;
  timer.start();
  while (received.empty() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Let the acknowledgement go out.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joining blocks this thread and with it the event loop, so an acknowledgement still pending
  // here could not reach the sender before its 3000 ms ran out.
  sender.join();
  EXPECT_TRUE(sent) << error;
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Files, (std::vector<std::string>{dir / "one.txt", dir / "two.txt"}));
}

TEST(PathListServer, QueuesMessagesWhileBusyAndHandsThemOverInOrder) {
  TempDir dir;
  WriteFile(dir / "a.txt", "1");
  WriteFile(dir / "b.txt", "2");
  const std::string name = dir / "socket";
  TPathListServer server;
  ASSERT_TRUE(server.Listen(name));
  bool busy = true;
  std::vector<std::string> order;
  // While this returns false, messages are kept in the queue and OnPathList is not called.
  server.CanReceive = [&] { return !busy; };
  server.OnPathList = [&](const TPathLists& lists) {
    for (const auto& f : lists.Files) order.push_back(f);
  };
  std::thread first([&] { SendPathList({dir / "a.txt"}, 4000, nullptr, name); });
  QElapsedTimer timer;
  timer.start();
  while (server.QueuedCount() < 1 && timer.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Started only once the first message is queued, since two threads sending at once could arrive
  // in either order. The timer keeps running, so 6000 ms is counted from the first wait.
  std::thread second([&] { SendPathList({dir / "b.txt"}, 4000, nullptr, name); });
  while (server.QueuedCount() < 2 && timer.elapsed() < 6000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(server.QueuedCount(), 2u);
  EXPECT_TRUE(order.empty());
  busy = false;
  // Clearing the flag tells the server nothing, so the queue is handed over by an explicit call.
  server.ProcessQueue();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{dir / "a.txt", dir / "b.txt"}));
}

// A message the window cannot read is answered with the refusal byte and the reason, so a sender
// writing plain lines learns what the socket wants instead of hearing nothing.
TEST(PathListServer, AnswersAMalformedMessageWithTheReason) {
  TempDir dir;
  WriteFile(dir / "a.txt", "1");
  const std::string name = dir / "socket";
  TPathListServer server;
  ASSERT_TRUE(server.Listen(name));
  int calls = 0;
  server.OnPathList = [&](const TPathLists&) { ++calls; };
  // Puts a 4-byte little-endian count before the text, whatever the host's byte order: a count of
  // 5 becomes 05 00 00 00. The count is a separate argument so that a case can state one that does
  // not match its text.
  const auto withCount = [](uint32_t count, const QByteArray& text) {
    char header[4];
    qToLittleEndian<uint32_t>(count, header);
    return QByteArray(header, 4) + text;
  };
  const std::string path = dir / "a.txt";
  WriteFile(dir / "report", "not the draft");
  // The NUL bytes are added as single characters because one inside a string literal would end the
  // conversion there. The first falls within the second path, the last closes the message.
  const QByteArray nulText = QByteArray::fromStdString(path + "\r" + dir / "report") + '\0' + "-draft.txt\r" + '\0';
  // Plain lines have no count, so their first four characters are taken for one: "/tmp" would read
  // as 1886221359, far over the limit. The line feed case has a correct count, path plus two
  // bytes, and so gets as far as the search for a carriage return.
  const struct {
    const char* name;
    QByteArray message;
    const char* reason;
  } cases[] = {
      {"plain lines", QByteArray::fromStdString(path + "\n" + path + "\n"), "more than the"},
      {"too large", withCount(kMaxPathListMessage + 1, ""), "more than the"},
      {"line feeds only", withCount(static_cast<uint32_t>(path.size() + 2), QByteArray::fromStdString(path + "\n") + '\0'),
       "no path ended by a carriage return"},
      // Cut at its NUL byte the second path would name the file "report", which exists.
      {"NUL byte in a path", withCount(static_cast<uint32_t>(nulText.size()), nulText), "holds a NUL byte"},
  };
  for (const auto& c : cases) {
    QByteArray answer;
    std::atomic<bool> finished = false;
    std::thread sender([&] {
      // A raw socket is used because SendPathList would build a well-formed message. Its waitFor
      // calls work without an event loop in this thread.
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(name));
      if (socket.waitForConnected(2000)) {
        socket.write(c.message);
        socket.waitForBytesWritten(2000);
        while (socket.waitForReadyRead(3000)) answer += socket.readAll();
        answer += socket.readAll();
      }
      finished = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 8000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sender.join();
    // Stops the test here, as the next check reads the first byte.
    ASSERT_FALSE(answer.isEmpty()) << c.name;
    EXPECT_EQ(answer[0], kPathListRefusal) << c.name;
    EXPECT_TRUE(answer.contains(c.reason)) << c.name << ": " << answer.toStdString();
    EXPECT_TRUE(answer.contains("32-bit little-endian byte count")) << c.name;
    EXPECT_TRUE(answer.endsWith('\n')) << c.name;
  }
  // Not even the valid first path of the NUL case may be delivered: a message is refused as a
  // whole.
  EXPECT_EQ(calls, 0);
}

TEST(PathListServer, ASecondInstanceDoesNotTakeTheSocketButAStaleFileIsReplaced) {
  TempDir dir;
  const std::string name = dir / "socket";
  {
    // Both servers end with this block, so nothing listens at the name when the third one tries
    // it.
    TPathListServer first;
    ASSERT_TRUE(first.Listen(name));
    TPathListServer second;
    EXPECT_FALSE(second.Listen(name));
  }
  WriteFile(name, "");  // left over by a program that ended without closing it
  TPathListServer third;
  EXPECT_TRUE(third.Listen(name));
}

TEST(PathListServer, SendingWithoutAReceiverFails) {
  TempDir dir;
  std::string error;
  // The folder is new and nothing listens in it, so the call must return false and also fill in a
  // reason.
  EXPECT_FALSE(SendPathList({"/x"}, 500, &error, dir / "nobody"));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zelv
