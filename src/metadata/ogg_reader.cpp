#include "metadata/base/meta_file_read.h"
#include "metadata/ogg_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/vorbis_comments.h"

namespace zelv {

namespace {

constexpr int64_t kPageHeader = 27;
// Junk before or between pages (an ID3 tag in front, a damaged page) is searched through
// byte by byte up to this far; real files resynchronise within bytes.
constexpr int64_t kMaxResync = 4 << 20;
constexpr size_t kSearchBlock = 64 * 1024;
// A header packet larger than this is not one (a data packet, or damage).
constexpr int64_t kMaxPacket = 64 << 20;

struct TExtent {
  int64_t Offset;
  int64_t Length;
};

// A packet that lies in pieces across the pages of the file, read where it lies.
class TPacketStream : public TStream {
public:
  TPacketStream(TStream& file, const std::vector<TExtent>& extents, int64_t size)
      : file_(file), extents_(extents), size_(size) {}
  int64_t Size() const override { return size_; }

protected:
  // Reads go on from the piece the last one ended in: a packet over thousands of small pages
  // would otherwise be walked from its first piece for every few bytes read.
  size_t DoRead(void* buffer, size_t count) override {
    if (position_ < base_) {
      index_ = 0;
      base_ = 0;
    }
    size_t done = 0;
    while (done < count && index_ < extents_.size()) {
      const TExtent& e = extents_[index_];
      const int64_t at = position_ + static_cast<int64_t>(done);
      if (at >= base_ + e.Length) {
        base_ += e.Length;
        ++index_;
        continue;
      }
      const int64_t within = at - base_;
      const size_t n = static_cast<size_t>(std::min<int64_t>(e.Length - within, count - done));
      file_.Seek(e.Offset + within);
      const size_t got = file_.Read(static_cast<uint8_t*>(buffer) + done, n);
      done += got;
      if (got < n) break;
    }
    return done;
  }

private:
  TStream& file_;
  const std::vector<TExtent>& extents_;
  int64_t size_;
  size_t index_ = 0;  // the piece that holds base_ and on
  int64_t base_ = 0;  // packet offset where piece index_ starts
};

struct TLogicalStream {
  std::vector<TExtent> Extents;
  int64_t Size = 0;
  bool Gathering = false;  // a packet has begun and not ended
  bool Dropped = false;    // the packet being gathered grew too large
  bool Begun = false;      // the stream's first page was seen
  bool CommentDone = false;
};

// Moves to the next "OggS" at or after from, within the resync bound; false when none.
bool FindCapture(TStream& stream, int64_t from) {
  const int64_t limit = from + kMaxResync;
  std::vector<uint8_t> buf(kSearchBlock);
  int64_t pos = from;
  while (pos < limit) {
    stream.Seek(pos);
    const size_t got = stream.Read(buf.data(), buf.size());
    if (got < 4) return false;
    for (size_t i = 0; i + 4 <= got; ++i) {
      if (std::memcmp(buf.data() + i, "OggS", 4) == 0) {
        stream.Seek(pos + static_cast<int64_t>(i));
        return true;
      }
    }
    if (got < buf.size()) return false;
    pos += static_cast<int64_t>(got) - 3;
  }
  return false;
}

}  // namespace

std::string TOggMeta::NormalizeCommentName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  bool upper = true;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if ((c == ' ' || c == ':' || c == '_') && i + 1 < name.size()) {
      upper = true;
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    out += c;
    upper = false;
  }
  return out;
}

void TOggMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  std::map<uint32_t, TLogicalStream> streams;
  // Counted as they change, not by a look over every stream after each page: a file of many
  // one-page streams would cost their number squared.
  size_t begunCount = 0;
  size_t begunDoneCount = 0;
  auto finish = [&](TLogicalStream& s) {
    if (s.Gathering && !s.Dropped && !s.CommentDone) {
      TPacketStream packet(stream, s.Extents, s.Size);
      if (ProcessPacket(packet)) {
        s.CommentDone = true;
        if (s.Begun) ++begunDoneCount;
      }
    }
    s.Extents.clear();
    s.Size = 0;
    s.Gathering = false;
    s.Dropped = false;
  };
  // A page cut short by the end of the file gives the bytes that are there.
  auto append = [&](TLogicalStream& s, int64_t from, int64_t to) {
    s.Gathering = true;
    to = std::min(to, stream.Size());
    if (to <= from) return;
    s.Extents.push_back({from, to - from});
    s.Size += to - from;
  };
  auto allCommentsRead = [&] { return begunCount > 0 && begunDoneCount == begunCount; };

  while (stream.Remaining() >= kPageHeader) {
    const int64_t pageStart = stream.Position();
    uint8_t h[kPageHeader];
    stream.ReadBuffer(h, sizeof h);
    if (std::memcmp(h, "OggS", 4) != 0) {
      if (!FindCapture(stream, pageStart + 1)) break;
      continue;
    }
    const uint8_t flags = h[5];
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | h[6 + i];
    const uint32_t serial = uint32_t{h[14]} | (uint32_t{h[15]} << 8) | (uint32_t{h[16]} << 16) | (uint32_t{h[17]} << 24);
    // Header pages carry granule 0; media comes with a positive one.
    if (granule > 0) break;
    uint8_t lacing[255];
    const size_t segments = h[26];
    if (stream.Read(lacing, segments) < segments) break;
    int64_t bodyPos = stream.Position();

    TLogicalStream& s = streams[serial];
    if ((flags & 0x02) && !s.Begun) {
      s.Begun = true;
      ++begunCount;
      if (s.CommentDone) ++begunDoneCount;
    }
    // A page that does not continue a packet closes the one being gathered.
    if (!(flags & 0x01) && s.Gathering) finish(s);
    const bool continuing = (flags & 0x01) != 0;
    bool skipRest = continuing && !s.Gathering;  // the tail of a packet whose start was not seen
    int64_t runStart = bodyPos;
    for (size_t i = 0; i < segments; ++i) {
      const int64_t length = lacing[i];
      bodyPos += length;
      if (skipRest) {
        if (length < 255) {
          skipRest = false;
          runStart = bodyPos;
        }
        continue;
      }
      if (length < 255) {
        // The packet ends in this segment.
        append(s, runStart, bodyPos);
        finish(s);
        runStart = bodyPos;
      }
    }
    if (!skipRest && bodyPos > runStart) {
      append(s, runStart, bodyPos);
      if (s.Size > kMaxPacket && !s.Dropped) {
        s.Dropped = true;
        // A header packet past the bound takes its values with it.
        if (!s.CommentDone) MarkMetaReadCut();
      }
      // The pieces of a dropped packet are not kept, only counted.
      if (s.Dropped) s.Extents.clear();
    }
    if (allCommentsRead()) return;
    if (bodyPos > stream.Size()) break;
    stream.Seek(bodyPos);
  }
  for (auto& [serial, s] : streams) {
    if (s.Gathering) finish(s);
  }
}

bool TOggMeta::ProcessPacket(TStream& packet) {
  const int64_t size = packet.Size();
  if (size <= 7) return false;
  uint8_t head[8];
  packet.ReadBuffer(head, sizeof head);
  const bool vorbis = std::memcmp(head + 1, "vorbis", 6) == 0;
  const bool theora = std::memcmp(head + 1, "theora", 6) == 0;
  auto comments = [&](int64_t start) {
    packet.Seek(start);
    ReadVorbisComments(packet, size, [this](const std::string& name, const std::string& value) {
      const std::string key = NormalizeCommentName(name);
      if (key.rfind("Coverart", 0) != 0) AddValue(key, value);
    });
    return true;
  };
  if (vorbis && head[0] == 0x01) {
    packet.Seek(7 + 4);
    AddIntValue("AudioChannels", packet.ReadU8());
    const uint32_t rate = packet.ReadU32LE();
    if (rate != 0) AddValue("AudioSampleRate", std::to_string(rate));
  } else if (vorbis && head[0] == 0x03) {
    return comments(7);
  } else if (theora && head[0] == 0x80) {
    packet.Seek(7 + 7);
    // Picture width and height, 24 bits each, the picture offsets, then the frame rate.
    uint8_t b[16];
    packet.ReadBuffer(b, sizeof b);
    const uint32_t width = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
    const uint32_t height = (uint32_t{b[3]} << 16) | (uint32_t{b[4]} << 8) | b[5];
    AddIntValue("ImageWidth", static_cast<int32_t>(width));
    AddIntValue("ImageHeight", static_cast<int32_t>(height));
    const uint32_t numerator = (uint32_t{b[8]} << 24) | (uint32_t{b[9]} << 16) | (uint32_t{b[10]} << 8) | b[11];
    const uint32_t denominator = (uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | b[15];
    if (denominator != 0) AddValue("FrameRate", FormatFixedTrimmed(double(numerator) / denominator, 3));
  } else if (theora && head[0] == 0x81) {
    return comments(7);
  } else if (std::memcmp(head, "OpusHead", 8) == 0) {
    packet.Seek(8 + 1);
    AddIntValue("AudioChannels", packet.ReadU8());
    packet.Seek(8 + 1 + 1 + 2);
    const uint32_t rate = packet.ReadU32LE();
    if (rate != 0) AddValue("AudioSampleRate", std::to_string(rate));
  } else if (std::memcmp(head, "OpusTags", 8) == 0) {
    return comments(8);
  }
  return false;
}

}  // namespace zelv
