#include "metadata/xmp_extended_reader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "core/utf8.h"
#include "metadata/base/meta_file_read.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/xmp_reader.h"

namespace zelv {

namespace {

constexpr size_t kGuidLength = 32;

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

void TXmpExtended::ExpectGuid(const std::string& guid) {
  guidExpected_ = true;
  expectedGuid_ = LowerCaseAscii(guid);
}

void TXmpExtended::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < static_cast<int64_t>(kGuidLength + 8)) return;
  std::string guid(kGuidLength, '\0');
  stream.ReadBuffer(guid.data(), kGuidLength);
  const uint32_t total = stream.ReadU32BE();
  const uint32_t offset = stream.ReadU32BE();
  // Everything is decided from the header, before a byte of the chunk is gathered.
  const std::string lowerGuid = LowerCaseAscii(guid);
  if (guidExpected_ && lowerGuid != expectedGuid_) return;
  if (chunks_.empty() && ExtendedGuid.empty()) {
    if (total == 0) return;
    // The whole text is parsed once it is gathered: a length the file's budget cannot parse
    // is refused now, not after the chunks have been held.
    if (total > MetaReadLimits().Work || !AffordMetaRead(total)) {
      MarkMetaReadCut();
      return;
    }
    ExtendedGuid = guid;
    ExtendedLength = total;
  } else if (lowerGuid != LowerCaseAscii(ExtendedGuid) || total != ExtendedLength) {
    return;
  }
  if (offset >= total) return;
  const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(stream.Remaining()), total - offset);
  if (length > total - held_) return;  // more than the extension holds: overlapping or repeated
  TChunk chunk;
  chunk.Offset = offset;
  StreamReadRaw(stream, chunk.Bytes, static_cast<uint32_t>(length));
  held_ += chunk.Bytes.size();
  gathered_ += chunk.Bytes.size();
  chunks_.push_back(std::move(chunk));
}

void TXmpExtended::MergeExtension() {
  std::vector<TChunk> chunks = std::move(chunks_);
  chunks_.clear();
  held_ = 0;
  // Chunks that together hold fewer bytes than the announced length cannot make the whole
  // extension; the buffer is only allocated once they could.
  uint64_t held = 0;
  for (const TChunk& chunk : chunks) held += chunk.Bytes.size();
  if (ExtendedLength == 0 || held < ExtendedLength) return;

  std::string data(ExtendedLength, '\0');
  for (const TChunk& chunk : chunks) {
    const size_t count = std::min<size_t>(chunk.Bytes.size(), ExtendedLength - chunk.Offset);
    std::memcpy(data.data() + chunk.Offset, chunk.Bytes.data(), count);
  }
  chunks.clear();
  chunks.shrink_to_fit();

  const std::string text = DecodeUTF8(data);
  data.clear();
  data.shrink_to_fit();
  if (LowerCaseAscii(Md5Hex(text)) != LowerCaseAscii(ExtendedGuid)) return;

  TXmp extension;
  extension.SetFileTypes(FileTypes);
  extension.ParseXmpText(text);
  for (const auto& [key, value] : extension.Values.Items()) Values.AddValue(extension.Values.NameOf(key), value);
}

}  // namespace zelv
