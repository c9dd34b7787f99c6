#include "core/text_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace zelv {
namespace {

std::string Joined(const TTextPieces& text) {
  std::string out;
  for (size_t i = 0; i < text.ChunkCount(); ++i) out += text.Chunk(i);
  return out;
}

// Appending never moves what the text holds: a log of megabytes grows by its new line only. Small
// pieces share chunks of a bounded size, a large one is a chunk of its own, and none is split.
TEST(TextPiecesTest, AppendingNeverMovesWhatIsThere) {
  TTextPieces text;
  const std::string big(3 << 20, 'b');
  const TTextPieces::TPlace first = text.Append(big, "\n");
  const char* firstBytes = text.At(first, big.size() + 1).data();
  std::string expected = big + "\n";
  std::vector<std::pair<TTextPieces::TPlace, std::string>> pieces;
  for (int i = 0; i < 400; ++i) {
    // Pieces from one byte to twice a chunk.
    const std::string piece(static_cast<size_t>(i) * 40009 % (2 * TTextPieces::kChunkBytes) + 1, char('a' + i % 26));
    pieces.emplace_back(text.Append(piece), piece);
    expected += piece;
  }
  EXPECT_EQ(text.At(first, big.size() + 1).data(), firstBytes);
  for (const auto& [place, piece] : pieces) ASSERT_TRUE(text.At(place, piece.size()) == piece) << piece.size();
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(Joined(text) == expected);
  EXPECT_TRUE(text.str() == expected);
  EXPECT_TRUE(text == expected);
  EXPECT_FALSE(text == expected.substr(1));
  // What it holds beyond its text stays a small part of it.
  EXPECT_LE(text.HeldBytes(), expected.size() + expected.size() / 16 + TTextPieces::kChunkBytes);
}

// Many empty lines with their line breaks cost a byte each, not a chunk each.
TEST(TextPiecesTest, SmallPiecesShareChunks) {
  TTextPieces text;
  for (int i = 0; i < 100000; ++i) text.Append("", "\n");
  EXPECT_EQ(text.size(), 100000u);
  EXPECT_EQ(text.ChunkCount(), 2u);
  EXPECT_LE(text.HeldBytes(), size_t{140000});
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.ChunkCount(), 0u);
  EXPECT_LE(text.HeldBytes(), size_t{64});
}

// A copy shares the chunks and each text goes on alone: neither sees what the other appends
// afterwards, and the shared chunks are never written to again.
TEST(TextPiecesTest, ACopySharesItsChunksAndGoesOnAlone) {
  TTextPieces log;
  log.Append("first line", "\r\n");
  const char* bytes = log.Chunk(0).data();
  TTextPieces copy = log;
  EXPECT_EQ(copy.Chunk(0).data(), bytes);
  log.Append("second", "\r\n");
  copy.Append("other");
  EXPECT_EQ(log.str(), "first line\r\nsecond\r\n");
  EXPECT_EQ(copy.str(), "first line\r\nother");
  EXPECT_EQ(log.Chunk(0).data(), bytes);

  TTextPieces shown;
  shown.Append("error", "\n");
  shown.Append(log);
  shown.Append("\n");
  log.Append("third");
  EXPECT_EQ(shown.str(), "error\nfirst line\r\nsecond\r\n\n");
  log.clear();
  EXPECT_EQ(shown.str(), "error\nfirst line\r\nsecond\r\n\n");
}

}  // namespace
}  // namespace zelv
