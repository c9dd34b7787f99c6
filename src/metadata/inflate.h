// The one zlib inflater of the readers, with a cap on what it unpacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelv {

// The wrapper around the deflated data: zlib's header, or gzip's (a .gz file, an .svgz).
enum class TInflateWrapper { Zlib, Gzip };

// Unpacks a zlib stream (with its header) or a gzip member into out; false when it is damaged,
// cut short or would unpack to more than limit bytes (a small block can otherwise claim
// gigabytes; the reading is then marked cut). out holds what was unpacked before the failure.
// What it unpacks is charged piece by piece (ChargeUnpacked), which may stop it with
// EMetaReadBudgetError.
bool Inflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
             TInflateWrapper wrapper = TInflateWrapper::Zlib);

// Charges one piece of unpacked bytes (produced) to the file's reading as it comes, whoever
// unpacks it (zlib here, libzip for archive members); total is all unpacked so far, the piece
// included. Unpacking is work, and what is unpacked is unpacked only to be parsed: once the
// bytes so far could no longer be parsed within the work left, unpacking more is wasted, so the
// reading stops there (EMetaReadBudgetError, the reading marked cut) instead of after the whole
// stream. Nothing when no reading is open.
void ChargeUnpacked(uint64_t total, uint64_t produced);

}  // namespace zelv
