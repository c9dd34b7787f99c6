// A text kept as a list of chunks, for texts that only ever grow at their end (logs). Appending
// never copies what is already there: a chunk grows up to kChunkBytes, then the next one begins,
// and a piece of at least that size is a chunk of its own. A piece never spans two chunks, so it
// can be read back as one view. A copy shares the chunks (each is written only while one text
// holds it), so copying a log of megabytes costs a pointer per chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

class TTextPieces {
public:
  static constexpr size_t kChunkBytes = size_t{64} << 10;

  // Where a piece was put: its chunk and its offset in it.
  struct TPlace {
    uint32_t Chunk = 0;
    uint32_t Offset = 0;
  };

  TTextPieces() = default;
  explicit TTextPieces(std::string_view text) { Append(text); }

  // Puts text and more one after the other, in one chunk.
  TPlace Append(std::string_view text, std::string_view more = {});
  // Appends the other text's chunks, shared.
  void Append(const TTextPieces& other);
  void clear();
  // Bytes of text.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The memory the text holds: its chunks with their bookkeeping.
  size_t HeldBytes() const;

  size_t ChunkCount() const { return chunks_.size(); }
  std::string_view Chunk(size_t index) const { return *chunks_[index]; }
  // A piece put at place, of size bytes.
  std::string_view At(TPlace place, size_t size) const;
  // The whole text in one string: for small texts and tests, not for the window's thread.
  std::string str() const;

  friend bool operator==(const TTextPieces& a, std::string_view b);

private:
  std::vector<std::shared_ptr<std::string>> chunks_;
  size_t size_ = 0;
};

}  // namespace zelv
