/*
 * Gathers three facts about drawing, lets the rule in render_mode judge them, and records a yes in
 * the environment, which child processes inherit.
 */
#include "platform/render_env.h"

#include <glob.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "render_mode.h"

namespace vemo {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool has_render_node() {
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

}  // namespace

void choose_web_renderer() {
  const RenderFacts facts{has_render_node(), env("LIBGL_ALWAYS_SOFTWARE"), env("WEBKIT_DISABLE_DMABUF_RENDERER")};
  // The closing 0 keeps a value that is already set.
  if (disable_dmabuf_renderer(facts)) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace vemo
