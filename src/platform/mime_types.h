// The desktop's description of a file type, from shared-mime-info.
#pragma once

#include <string>

namespace zelv::platform {

// The description of the file type that a file name's extension stands for ("JPEG image"),
// judged by the name alone without touching the file; "" when the extension is unknown.
std::string MimeTypeDescription(const std::string& fileName);

// The icon-theme names of the file type a name stands for, judged by the name alone: the type's
// own icon ("audio-mpeg"), then its generic one ("audio-x-generic"). A name of no known type gives
// the names of the unknown binary type.
struct TMimeIconNames {
  std::string Icon;
  std::string GenericIcon;
};
TMimeIconNames MimeTypeIconNames(const std::string& fileName);

}  // namespace zelv::platform
