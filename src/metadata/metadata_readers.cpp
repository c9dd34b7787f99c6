/*
 * Fills the reader factory with one creation function per reader class, keyed by the class name as
 * text. RegisterMetadataReaders passes each class and its name to the Register template, which
 * wraps the construction in a lambda. No reader is built during registration; one is made each
 * time a stored function is called.
 */
#include "metadata/metadata_readers.h"

#include <memory>

#include "metadata/aiff_reader.h"
#include "metadata/asf_reader.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/bmp_reader.h"
#include "metadata/eml_reader.h"
#include "metadata/epub_reader.h"
#include "metadata/exe_reader.h"
#include "metadata/flac_reader.h"
#include "metadata/font_reader.h"
#include "metadata/gif_reader.h"
#include "metadata/jpeg2000_reader.h"
#include "metadata/jpeg_reader.h"
#include "metadata/matroska_reader.h"
#include "metadata/mp3_reader.h"
#include "metadata/mpeg_reader.h"
#include "metadata/msg_reader.h"
#include "metadata/office_reader.h"
#include "metadata/ogg_reader.h"
#include "metadata/pdf_reader.h"
#include "metadata/png_reader.h"
#include "metadata/psd_reader.h"
#include "metadata/qtff_reader.h"
#include "metadata/riff_reader.h"
#include "metadata/svg_reader.h"
#include "metadata/tiff_reader.h"
#include "metadata/xcf_reader.h"

namespace zelv {

namespace {

// The lambda captures nothing and each call returns a new reader owned by the caller, so values
// from one file do not carry over to the next. The compiler does not check that the text matches
// T.
template <class T>
void Register(const char* className) {
  TMetaFileFactory::RegisterReaderClass(className, [] { return std::make_unique<T>(); });
}

}  // namespace

// Readers used only as children need no line here: TID3, for example, is created by TMp3Meta
// itself.
void RegisterMetadataReaders() {
  // One line per reader class, under the name the extension table uses.
  Register<TJpegMeta>("TJpegMeta");
  Register<TPngMeta>("TPngMeta");
  Register<TPsdMeta>("TPsdMeta");
  Register<TTiffMeta>("TTiffMeta");
  Register<TOrfMeta>("TOrfMeta");
  Register<TRW2Meta>("TRW2Meta");
  Register<TRafMeta>("TRafMeta");

  // Movie readers.
  Register<TQtffMeta>("TQtffMeta");
  Register<TMatroskaMeta>("TMatroskaMeta");
  Register<TMpegMeta>("TMpegMeta");
  Register<TIvfMeta>("TIvfMeta");

  // Audio readers.
  Register<TMp3Meta>("TMp3Meta");
  Register<TFlacMeta>("TFlacMeta");
  Register<TRiffMeta>("TRiffMeta");
  Register<TOggMeta>("TOggMeta");
  Register<TAiffMeta>("TAiffMeta");
  Register<TAsfMeta>("TAsfMeta");

  // Documents and mail.
  Register<TPdfMeta>("TPdfMeta");
  Register<TEmlMeta>("TEmlMeta");
  // This reader creates its TEmlMeta child directly, so it does not depend on the registration
  // above.
  Register<TMsgMeta>("TMsgMeta");
  Register<TEPubMeta>("TEPubMeta");
  Register<TOOXmlMeta>("TOOXmlMeta");
  Register<TOdfMeta>("TOdfMeta");

  // Small image readers.
  Register<TGifMeta>("TGifMeta");
  Register<TBmpMeta>("TBmpMeta");
  Register<TIcoMeta>("TIcoMeta");
  Register<TOtfMeta>("TOtfMeta");
  Register<TSvgMeta>("TSvgMeta");
  Register<TJpeg2000Meta>("TJpeg2000Meta");
  Register<TXcfMeta>("TXcfMeta");

  // Programs.
  Register<TExeMeta>("TExeMeta");
}

}  // namespace zelv
