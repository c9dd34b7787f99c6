// The messages between the program and a thumbnail worker. A message is a 32-bit little-endian
// byte count, then that many bytes: one type byte and the fields of that type, fixed-size
// little-endian numbers or a text (a 32-bit byte count and the bytes). The picture itself goes
// as a file descriptor beside the Draw message, opened by the program under its own rules.
// Both sides use this file; whatever the worker sends is read as untrusted input.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelv::thumbnail_wire {

enum class TMsg : uint8_t {
  // program -> worker
  Start = 1,  // i64 memory bytes a picture may take, i64 CPU seconds of the worker's whole life
  Draw = 2,   // i32 box width, i32 box height, i64 offset, i64 length (0: the whole file),
              // u8 hooks, text format ("" for the decoder the content names); one descriptor
  // worker -> program
  Picture = 20,  // i32 width, i32 height, u8 alpha, then width * height * 4 bytes of pixels
  Failed = 21,   // u8 TFailure, text why
  Ready = 22,    // u8 whether the system-call filter is active: sent once, when the fences are up
};

// What a test may ask of a worker instead of a picture, to stand for a picture that is slow or
// too large without the real work.
enum THook : uint8_t {
  kHookStall = 1,  // spins on the processor until killed
  kHookGrow = 2,   // takes memory until it has none
  kHookPeek = 4,   // opens a file it was not handed, and draws nothing if it could
  kHookCrash = 8,  // faults on a bad address, as a decoder gone astray would
  kHookHold = 16,  // waits without end and without using the processor
  kHookSlow = 32,  // works a few seconds by the clock but little on the processor, then draws
};

enum class TFailure : uint8_t { NoPicture = 1, Unreadable = 2 };

// The largest box a picture is drawn into, and so the largest picture that comes back.
constexpr int32_t kMaxBoxSide = 2048;
// A message from the program never comes near this; a format name is a few letters.
constexpr uint32_t kMaxProgramMessage = 4096;
constexpr size_t kMaxFormatBytes = 16;
constexpr size_t kMaxWhyBytes = 1024;
// A picture message of the largest box.
constexpr uint32_t kMaxPictureMessage = 1 + 4 + 4 + 1 + uint32_t{kMaxBoxSide} * kMaxBoxSide * 4;

struct TStart {
  int64_t MemoryBytes = 0;
  int64_t CpuSeconds = 0;
};

struct TDraw {
  int32_t BoxWidth = 0;
  int32_t BoxHeight = 0;
  int64_t Offset = 0;
  int64_t Length = 0;
  uint8_t Hooks = 0;
  std::string Format;
};

std::string EncodeStart(const TStart& start);
std::string EncodeDraw(const TDraw& draw);
// The picture must be 32 bits a pixel (RGB32 or ARGB32_Premultiplied).
std::string EncodePicture(const QImage& image);
std::string EncodeFailed(TFailure failure, std::string_view why);
std::string EncodeReady(bool filtered);

// The bound of a message's payload by its kind (0: not a kind that side sends).
uint32_t ProgramMessageLimit(TMsg type);
uint32_t WorkerMessageLimit(TMsg type);

enum class TSplit { Whole, Partial, Refused, Empty };
// The first message of a buffer: Whole sets type, payload and the bytes it takes. A count of zero,
// a kind limitOf does not know or a count above its bound is Refused as soon as the head is there.
TSplit SplitMessage(std::string_view buffer, uint32_t (*limitOf)(TMsg), TMsg& type, std::string_view& payload,
                    size_t& size);

// Each reads one payload whole: false when a field is missing, one is out of its range or bytes
// are left over.
bool ReadStart(std::string_view payload, TStart& start);
bool ReadDraw(std::string_view payload, TDraw& draw);
// A worker's answer to a Draw for that box: the picture when it fits the box, holds exactly its
// pixels and is of the two layouts the program paints; else a null image.
QImage ReadPicture(std::string_view payload, QSize box);
// A failure's account, its text cut to its bound and to valid UTF-8.
bool ReadFailed(std::string_view payload, TFailure& failure, std::string& why);
bool ReadReady(std::string_view payload, bool& filtered);

}  // namespace zelv::thumbnail_wire
