// Small system services: ticks, GUIDs, the user's regional number format and code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelv::platform {

// Milliseconds from a fixed point (steady clock).
uint64_t GetTickCount();
// Nanoseconds from a fixed point, read from the clock the kernel keeps per tick: a few
// nanoseconds to read, a few milliseconds coarse. Summing many readings of short spans is still
// fair on average (a span is charged a tick as often as it straddles one).
int64_t CoarseClockNs();
// The number of processors online, asked of the system once (each ask reads a file).
size_t ProcessorCount();
// A new GUID in braces, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string CreateGuid();
// The decimal separator of the user's numeric locale (LC_NUMERIC), read once.
std::string DecimalSeparator();
// Tests pin the separator; "" returns to the locale's.
void SetDecimalSeparatorOverride(const std::string& separator);
// The Windows code page that fits the user's locale (ru -> 1251, ja -> 932, ... else 1252).
int AnsiCodePage();
// The code page for a locale name such as "ru_RU.UTF-8" (pure function behind AnsiCodePage).
int AnsiCodePageForLocale(const std::string& localeName);

}  // namespace zelv::platform
