// The desktop's description of a file type, from shared-mime-info.
#pragma once

#include <string>

namespace zelv::platform {

// The description of the file type that a file name's extension stands for ("JPEG image"),
// judged by the name alone without touching the file; "" when the extension is unknown.
std::string MimeTypeDescription(const std::string& fileName);

}  // namespace zelv::platform
