#include "core/text_pieces.h"

#include <algorithm>

namespace zelv {

TTextPieces::TPlace TTextPieces::Append(std::string_view text, std::string_view more) {
  const size_t bytes = text.size() + more.size();
  if (bytes == 0) return {};
  size_ += bytes;
  if (!chunks_.empty()) {
    std::string& last = *chunks_.back();
    // Only a chunk no copy shares is written to; one that is full, or shared, is closed.
    if (chunks_.back().use_count() == 1 && last.size() + bytes <= kChunkBytes) {
      const size_t need = last.size() + bytes;
      // Grows by doubling up to the chunk's size, so what moves is one chunk at most.
      if (need > last.capacity()) last.reserve(std::min(kChunkBytes, std::max(need, last.capacity() * 2)));
      const TPlace place{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(last.size())};
      last.append(text).append(more);
      return place;
    }
    // What a closed chunk reserved beyond its text is given back.
    if (chunks_.back().use_count() == 1 && last.capacity() > last.size()) last.shrink_to_fit();
  }
  auto chunk = std::make_shared<std::string>();
  chunk->reserve(bytes);
  chunk->append(text).append(more);
  chunks_.push_back(std::move(chunk));
  return {static_cast<uint32_t>(chunks_.size() - 1), 0};
}

void TTextPieces::Append(const TTextPieces& other) {
  // The other's chunks are shared, not copied; neither text writes into them again.
  chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
  size_ += other.size_;
}

void TTextPieces::clear() {
  std::vector<std::shared_ptr<std::string>>().swap(chunks_);
  size_ = 0;
}

size_t TTextPieces::HeldBytes() const {
  // A chunk's string and its count live in one block beside its text.
  constexpr size_t kChunkCost = sizeof(std::string) + 32;
  size_t bytes = chunks_.capacity() * sizeof(chunks_[0]);
  for (const auto& chunk : chunks_) bytes += chunk->capacity() + kChunkCost;
  return bytes;
}

std::string_view TTextPieces::At(TPlace place, size_t size) const {
  if (size == 0) return {};
  return std::string_view(*chunks_[place.Chunk]).substr(place.Offset, size);
}

std::string TTextPieces::str() const {
  std::string text;
  text.reserve(size_);
  for (const auto& chunk : chunks_) text += *chunk;
  return text;
}

bool operator==(const TTextPieces& a, std::string_view b) {
  if (a.size_ != b.size()) return false;
  size_t at = 0;
  for (const auto& chunk : a.chunks_) {
    if (b.compare(at, chunk->size(), *chunk) != 0) return false;
    at += chunk->size();
  }
  return true;
}

}  // namespace zelv
