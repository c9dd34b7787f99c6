// The program's shared list of small (16-pixel) button and menu images, addressed by index.
#pragma once

#include <QIcon>

namespace zelv {

// The image at index, with a 16- and a 32-pixel variant so that buttons on high-density screens
// stay sharp. Indexes without an image of their own yet get a generated placeholder that differs
// per index; a negative index gives a null icon.
QIcon SharedImage(int index);

// The size every shared image is designed for.
inline constexpr int kSharedImageSize = 16;

}  // namespace zelv
