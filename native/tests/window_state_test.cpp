#include <gtest/gtest.h>

#include "window_state.h"

using namespace vemo;

TEST(WindowStates, RoundTripKeepsBoundsAndFlagsPerLabel) {
  WindowStates in;
  in["main"] = WindowState{10, 20, 1300, 900, true, true, false};
  in["mini-log"] = WindowState{-5, 0, 400, 620, false, false, true};
  const WindowStates out = parse_window_states(serialize_window_states(in));
  ASSERT_EQ(out.size(), 2u);
  for (const auto& [label, s] : in) {
    const WindowState& o = out.at(label);
    EXPECT_EQ(std::tie(o.x, o.y, o.width, o.height, o.maximized, o.decorated, o.fullscreen),
              std::tie(s.x, s.y, s.width, s.height, s.maximized, s.decorated, s.fullscreen))
        << label;
  }
}

TEST(WindowStates, ALabelThatIsNotUtf8IsWrittenMended) {
  WindowStates in;
  in["mini-\xFF"] = WindowState{0, 0, 400, 300, false, true, false};
  const WindowStates out = parse_window_states(serialize_window_states(in));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.begin()->first, "mini-\uFFFD");
}

TEST(WindowStates, UnreadableContentIsAFirstStart) {
  for (const char* text : {"", "{", "null", "[1,2]", "\xff\xfe", "{\"main\": 3}", "{\"main\": {\"width\": \"x\"}}",
                           "{\"main\": {\"x\":0,\"y\":0,\"width\":-4,\"height\":10}}"}) {
    EXPECT_TRUE(parse_window_states(text).empty()) << text;
  }
  // One bad entry does not cost the good ones.
  const auto s = parse_window_states(
      R"({"main": {"x":1,"y":2,"width":900,"height":700}, "mini-log": {"width": true}})");
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.at("main").decorated);
}

TEST(Placement, FirstStartCentredAtTheConfiguredSizeElseRemembered) {
  WindowStates states;
  Placement p = place_window(states, "main", 1200, 800, 760, 560);
  EXPECT_TRUE(p.centered);
  EXPECT_EQ(p.width, 1200);
  EXPECT_EQ(p.height, 800);
  EXPECT_FALSE(p.maximized);

  states["main"] = WindowState{30, 40, 500, 300, true, true, false};
  p = place_window(states, "main", 1200, 800, 760, 560);
  EXPECT_FALSE(p.centered);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.width, 760) << "the minimum size always applies";
  EXPECT_EQ(p.height, 560);
  EXPECT_TRUE(p.maximized);
}
