// The clipboard layer on Wayland: the data-control selection.
#pragma once

#include "posix/clip_layer.h"

namespace wayland {

extern const posix::ClipLayer kClipLayer;

}  // namespace wayland
