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
// gigabytes). out holds what was unpacked before the failure. What it unpacks is spent on the
// file's reading budget (meta_file_read.h), which may stop it with EMetaReadBudgetError.
bool Inflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
             TInflateWrapper wrapper = TInflateWrapper::Zlib);

}  // namespace zelv
