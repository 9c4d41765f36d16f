// Whether this machine can give the web engine a GPU. Without a DRM render node the engine's
// default renderer (GPU buffers shared with the web process) never paints a page in the time a
// splash window is up, while its software path paints within about a second; the engine is told
// to paint without the GPU on such machines, and keeps its default everywhere else. Can go once
// the engine falls back by itself.
#pragma once

#include <string>

namespace vordan::platform::gtk {

// True when a DRM render node in `folder` ("/dev/dri": renderD128 and up) opens for reading and
// writing, as the engine's web process would open it.
bool has_usable_render_node(const std::string& folder = "/dev/dri");

}  // namespace vordan::platform::gtk
