/*
 * Checks when the DMA-BUF renderer is switched off: on a missing render node or a request for
 * software drawing, but not once the user has set the renderer's own variable, even to an empty
 * text.
 */
#include <gtest/gtest.h>

#include "render_mode.h"

using namespace vemo;

TEST(RenderMode, SoftwareDrawingTurnsTheDmabufRendererOffUnlessAlreadyChosen) {
  struct Case {
    RenderFacts facts;
    bool off;
  };
  const Case cases[] = {
      {{true, std::nullopt, std::nullopt}, false},  // a GPU: WebKit's own choice
      {{false, std::nullopt, std::nullopt}, true},  // no render node: software GL
      {{true, "1", std::nullopt}, true},
      {{true, "true", std::nullopt}, true},
      {{true, "0", std::nullopt}, false},
      {{true, "", std::nullopt}, false},
      {{false, std::nullopt, "0"}, false},  // the user's own setting stands, either way
      {{false, std::nullopt, "1"}, false},
      {{true, "1", ""}, false},
  };
  for (const Case& c : cases) {
    // An unset value prints as "-", which keeps it apart from one set to an empty text.
    EXPECT_EQ(disable_dmabuf_renderer(c.facts), c.off)
        << "render node " << c.facts.has_render_node << ", software " << c.facts.always_software.value_or("-")
        << ", set " << c.facts.dmabuf_renderer_off.value_or("-");
  }
}
