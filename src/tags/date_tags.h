// Date and time tags: the batch start time, the item's creation and modification times (as the
// batch will set them) and the date a photograph or video was taken, each formatted with a
// pattern or split into a part, and shifted by adjustments such as +1d-2h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "tags/tag_parser.h"
#include "tags/tag_registry.h"

namespace zelv {

class TRenInfo;

// The date of batch-time tags: the batch start time, or the current time outside a batch.
TDateTime BatchDate();

// date written with the first parameter as pattern (defaultPattern when it is blank), after the
// adjustment of a second parameter that begins with '+' or '-'; "" when date is not above 0.
std::string FormatTagDate(const TTagParams& params, TDateTime date, const std::string& defaultPattern);
// date shifted by an adjustment text: groups of a sign, digits and a unit letter (y m d h n s);
// a pending number without unit takes defaultUnit (0 for none). Throws ETagRangeError when the
// numbers or the result leave the years 1 to 9999.
TDateTime ParseDateAdjustment(TDateTime date, std::string_view text, char defaultUnit);
// date shifted by every parameter that begins with '+' or '-', with unit as default unit.
TDateTime AdjustTagDate(TDateTime date, const TTagParams& params, char unit);

// The date parts, shared with the media tags.
std::string FormatTagTimePart(int64_t value, const TTagParams& params);
std::string FormatTagYear(int64_t year, const TTagParams& params);
std::string FormatTagMonth(int32_t month, const TTagParams& params);
std::string FormatTagDay(TDateTime date, const TTagParams& params);

// Handlers the item details panel calls directly.
void TagDate(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagTime(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagDateCreated(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                    TRenInfo& item);
void TagTimeCreated(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                    TRenInfo& item);
void TagDateModified(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item);
void TagTimeModified(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item);

}  // namespace zelv
