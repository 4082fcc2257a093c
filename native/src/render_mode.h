#pragma once

#include <optional>
#include <string>

namespace vemo {

// What the shell knows of the machine's drawing before the web view starts.
struct RenderFacts {
  bool has_render_node = false;                    // a GPU render node (/dev/dri/renderD*) exists
  std::optional<std::string> always_software;      // LIBGL_ALWAYS_SOFTWARE, when set
  std::optional<std::string> dmabuf_renderer_off;  // WEBKIT_DISABLE_DMABUF_RENDERER, when set
};

// True when the web view should draw without its DMA-BUF renderer: the machine draws in software
// (no GPU render node, or software GL asked for), where that renderer makes every animated frame
// cost several cores. A choice already in the environment is left as it is.
bool disable_dmabuf_renderer(const RenderFacts& facts);

}  // namespace vemo
