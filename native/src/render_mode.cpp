/*
 * Judges the gathered facts without touching the environment.
 */
#include "render_mode.h"

namespace vemo {

namespace {

bool flag_on(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "0" && *value != "false";
}

}  // namespace

bool disable_dmabuf_renderer(const RenderFacts& facts) {
  // Tests presence only: even "0" counts as a choice.
  if (facts.dmabuf_renderer_off) return false;
  return !facts.has_render_node || flag_on(facts.always_software);
}

}  // namespace vemo
