// The product mark as the window icon every window gets (and the tray will use).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

// A new 32 × 32 RGBA image of the mark on its dark rounded square; the caller owns it.
GdkPixbuf* product_mark_icon();

}  // namespace shell
