/*
 * Lets libzip read a ZIP archive through a TStream and hands out entries as strings. The
 * constructor wraps the stream in a callback source and opens it read-only; from then on libzip
 * fetches archive bytes through SourceCallback, which moves the stream's one position. Lookups go
 * by name to an index, and ReadEntry unpacks that index in chunks under a size limit and a charge
 * for unpacked bytes. Errors libzip reports while opening or reading become EZipError.
 */
#include "metadata/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <utility>

#include "metadata/base/meta_file_read.h"
#include "metadata/inflate.h"

namespace zelv {

// The state libzip's callbacks work on: our stream and the last error.
struct TZipArchive::TSource {
  TStream* stream = nullptr;
  zip_error_t error;
};

namespace {

// Answers libzip's requests with a count or 0 on success and -1 on failure, with the reason left
// in src->error for ZIP_SOURCE_ERROR. A std::exception from the stream ends here as ZIP_ER_READ,
// because it must not unwind through libzip's C code.
zip_int64_t SourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* src = static_cast<TZipArchive::TSource*>(userdata);
  TStream& stream = *src->stream;
  try {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        stream.Seek(0);
        return 0;
      case ZIP_SOURCE_READ:
        return static_cast<zip_int64_t>(stream.Read(data, static_cast<size_t>(len)));
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(stream.Size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, len);
      case ZIP_SOURCE_FREE:
        // The state belongs to TZipArchive, which deletes it after libzip has let go of the
        // source.
        return 0;
      case ZIP_SOURCE_SEEK: {
        // Turns an offset from the start, the current position or the end into an absolute one: in
        // a stream of 1000 bytes, -22 from the end gives 978. A target outside the stream gives -1
        // and sets the error.
        const zip_int64_t target =
            zip_source_seek_compute_offset(static_cast<zip_uint64_t>(stream.Position()),
                                           static_cast<zip_uint64_t>(stream.Size()), data, len, &src->error);
        if (target < 0) return -1;
        stream.Seek(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return stream.Position();
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (const std::exception&) {
    zip_error_set(&src->error, ZIP_ER_READ, 0);
    return -1;
  }
}

}  // namespace

TZipArchive::TZipArchive(TStream& stream) : source_(new TSource) {
  source_->stream = &stream;
  zip_error_init(&source_->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(SourceCallback, source_, &error);
  if (!src) {
    // The text belongs to error, so it is copied before zip_error_fini. No destructor runs for a
    // constructor that throws, so source_ is released by hand.
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_error_fini(&source_->error);
    delete source_;
    throw EZipError(message);
  }
  archive_ = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!archive_) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A failed open leaves src with the caller. Freeing it calls SourceCallback once more, so
    // source_ must still exist.
    zip_source_free(src);
    zip_error_fini(&source_->error);
    delete source_;
    throw EZipError(message);
  }
  zip_error_fini(&error);
}

TZipArchive::~TZipArchive() {
  // Closes without writing and frees the source, which calls back into source_; hence it comes
  // first.
  zip_discard(archive_);
  zip_error_fini(&source_->error);
  delete source_;
}

std::vector<std::string> TZipArchive::PresentInArchiveOrder(const std::vector<std::string>& names) const {
  std::vector<std::pair<zip_int64_t, std::string>> found;
  for (const auto& name : names) {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    if (index >= 0) found.emplace_back(index, name);
  }
  // Pairs sort by index first: names found at 7 and 2 come out as 2, then 7.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::optional<std::string> TZipArchive::ReadEntry(const std::string& name, uint64_t maxBytes) const {
  const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw EZipError(zip_strerror(archive_));
  if ((st.valid & ZIP_STAT_SIZE) && !WithinMetaLimit(st.size, maxBytes)) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!file) throw EZipError(zip_strerror(archive_));
  std::string out;
  char buffer[64 * 1024];
  // The declared size may lie: reading stops one byte past the cap whatever it says.
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      std::string message = zip_file_strerror(file);
      zip_fclose(file);
      throw EZipError(message);
    }
    if (got == 0) break;
    // Tested before the append, so an oversized entry is dropped whole, not returned cut short.
    if (!WithinMetaLimit(out.size() + static_cast<uint64_t>(got), maxBytes)) {
      zip_fclose(file);
      return std::nullopt;
    }
    try {
      // Gets the new total and this chunk's share: 65536 bytes held and 1000 read give 66536 and
      // 1000. If it throws, file still has to be closed by hand.
      ChargeUnpacked(out.size() + static_cast<uint64_t>(got), static_cast<uint64_t>(got));
    } catch (...) {
      zip_fclose(file);
      throw;
    }
    out.append(buffer, static_cast<size_t>(got));
  }
  zip_fclose(file);
  return out;
}

}  // namespace zelv
