// The reader of Internet mail files (.eml) and, as a child, of the transport headers of Outlook
// messages: sender, recipients, subject, date and mailer from the message header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/base/meta_data.h"

namespace zelv {

class TEmlMeta : public TMetaData {
public:
  // The rank of this reader as another reader's child.
  static constexpr int32_t kChildPriority = 1;
  // The most header text read; a header without its ending blank line stops here.
  static constexpr int64_t kMaxHeaderBytes = 1 << 20;

  // Reads the header from the stream's position up to the blank line that ends it (or the end,
  // or kMaxHeaderBytes); the body and attachments are never read. Text that is not a mail
  // header stores nothing.
  void LoadFromStream(TStream& stream) override;

  // Decodes the RFC 2047 encoded words of a header value; blanks between two adjacent encoded
  // words go, as a word split over a fold must join again.
  static std::string DecodeHeader(std::string_view value);
  // "Tue, 15 Jan 2024 10:30:00 +0100" to "2024-01-15T10:30:00+01:00", keeping the wall-clock
  // time and the zone; a text that does not read as such a date, or names a day that does not
  // exist, comes back unchanged.
  static std::string ConvertDate(const std::string& value);

private:
  void StoreAddresses(const std::string& name, std::string_view rawValue);
};

}  // namespace zelv
