// fuzz-corpus: thumbwire
// Arbitrary bytes as the messages between the program and a thumbnail worker: the first byte says
// which side reads them. The program reads a worker's answers (a picture checked against the box it
// asked for, a failure, the start) within their bounds; the worker reads the program's start and
// requests. Whatever comes is taken whole or refused, never read past its end.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <string_view>

#include "thumbnails/thumbnail_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelv::thumbnail_wire;
  if (size < 3) return 0;
  const bool program = (data[0] & 1) != 0;
  // The box the program asked for, up to a little past the largest it ever asks.
  const QSize box(1 + data[1] * 9, 1 + data[2] * 9);
  std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);
  while (!stream.empty()) {
    TMsg type{};
    std::string_view payload;
    size_t used = 0;
    const TSplit split = SplitMessage(stream, program ? &WorkerMessageLimit : &ProgramMessageLimit, type, payload, used);
    if (split != TSplit::Whole) break;
    if (program) {
      switch (type) {
        case TMsg::Picture: {
          const QImage image = ReadPicture(payload, box);
          if (!image.isNull() && (image.width() > box.width() || image.height() > box.height())) __builtin_trap();
          break;
        }
        case TMsg::Failed: {
          TFailure failure{};
          std::string why;
          if (ReadFailed(payload, failure, why) && why.size() > 3 * kMaxWhyBytes) __builtin_trap();
          break;
        }
        case TMsg::Ready: {
          bool filtered = false;
          (void)ReadReady(payload, filtered);
          break;
        }
        default:
          __builtin_trap();  // no other kind passes the worker's bounds
      }
    } else {
      TStart start;
      TDraw draw;
      if (type == TMsg::Start) (void)ReadStart(payload, start);
      if (type == TMsg::Draw && ReadDraw(payload, draw)) {
        // What the worker accepts, it could send back unchanged.
        if (draw.Format.size() > kMaxFormatBytes || draw.BoxWidth > kMaxBoxSide) __builtin_trap();
        const std::string again = EncodeDraw(draw);
        TDraw round;
        if (!ReadDraw(std::string_view(again).substr(5), round) || round.Format != draw.Format) __builtin_trap();
      }
    }
    stream.remove_prefix(used);
  }
  return 0;
}
