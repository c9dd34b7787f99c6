// Counter and generated-value tags: numbering of the batch (decimal, descending, letters,
// hexadecimal, roman, per folder, per named project counter), the batch size, a list of texts
// taken in turn, random numbers and random letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tags/tag_parser.h"
#include "tags/tag_registry.h"

namespace zelv {

class TRenInfo;

// Largest value <inc roman> writes (100 thousand is a hundred M's); larger values throw.
constexpr int64_t kMaxRomanValue = 100000;
// Longest <rand str>; longer requests throw.
constexpr int32_t kMaxRandomStringLength = 1024;

// start + step * position in decimal. With zeroPadding the value has at least as many digits as
// the start text has characters and as the value one step past the last of the batch
// (start + step * count) has, counted without the sign.
std::string FormatCounterValue(int64_t position, int64_t start, std::string_view startText, int64_t step,
                               uint32_t count, bool zeroPadding);
// The number of the item in the batch: index, or, when the project numbers only checked items,
// the number of checked items before it in the batch (index when the item is not in the batch).
int64_t CounterPosition(const TTagParser& parser, int32_t index, const TRenInfo& item);
// value in roman numerals; "" for zero and below; throws past kMaxRomanValue.
std::string RomanNumeral(int64_t value);
// A number in the program's integer syntax: decimal, or hexadecimal after "$" or "0x", with an
// optional sign; must fit 32 bits.
int32_t StrToIntHexOrDecimal(std::string_view text);

// The handlers (callable directly, as every TTagHandler).
void TagNumItems(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagIncNr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagNamedCounter(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item);
void TagDecNr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagIncAlpha(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagIncHex(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagIncRoman(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagSwitch(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagRand(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagRandStr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagIncNrDir(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);

// Re-seeds the generator of <rand> and <rand str> (the batch runner does so at every run's start).
void SeedTagRandom(uint64_t seed);
// How many random numbers the tags have drawn so far: a run whose names drew none gives the same
// names again.
uint64_t TagRandomDraws();

}  // namespace zelv
