// The clipboard layer on X11: the CLIPBOARD selection.
#pragma once

#include "posix/clip_layer.h"

namespace x11 {

extern const posix::ClipLayer kClipLayer;

}  // namespace x11
