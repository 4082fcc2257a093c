/*
 * Checks how window bounds are remembered and applied. serialize_window_states and
 * parse_window_states carry the states, keyed by window label, to text and back; place_window then
 * turns a remembered state, or the configured size when there is none, into a Placement, and
 * fit_to_area moves and shrinks that onto the usable part of a screen. The minimum size wins over
 * both the remembered size and the area.
 */
#include <gtest/gtest.h>

#include "window_state.h"

using namespace vemo;

TEST(WindowStates, RoundTripKeepsBoundsAndFlagsPerLabel) {
  WindowStates in;
  in["main"] = WindowState{10, 20, 1300, 900, true, true, false};
  in["mini-log"] = WindowState{-5, 0, 400, 620, false, false, true};
  const WindowStates out = parse_window_states(serialize_window_states(in));
  // ASSERT stops the test here on a lost entry, before out.at would throw.
  ASSERT_EQ(out.size(), 2u);
  for (const auto& [label, s] : in) {
    const WindowState& o = out.at(label);
    // std::tie compares the seven fields at once; a field added to WindowState has to be added on
    // both sides to be checked.
    EXPECT_EQ(std::tie(o.x, o.y, o.width, o.height, o.maximized, o.decorated, o.fullscreen),
              std::tie(s.x, s.y, s.width, s.height, s.maximized, s.decorated, s.fullscreen))
        << label;
  }
}

TEST(WindowStates, ALabelThatIsNotUtf8IsWrittenMended) {
  WindowStates in;
  // The byte 0xFF never occurs in UTF-8, so it comes back as the replacement character U+FFFD and
  // the entry itself is kept.
  in["mini-\xFF"] = WindowState{0, 0, 400, 300, false, true, false};
  const WindowStates out = parse_window_states(serialize_window_states(in));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.begin()->first, "mini-\uFFFD");
}

TEST(WindowStates, UnreadableContentIsAFirstStart) {
  // Besides broken JSON and wrong types, this covers a negative width and positions too large for
  // a 32-bit int, which must drop the entry and not wrap round.
  for (const char* text : {"", "{", "null", "[1,2]", "\xff\xfe", "{\"main\": 3}", "{\"main\": {\"width\": \"x\"}}",
                           "{\"main\": {\"x\":0,\"y\":0,\"width\":-4,\"height\":10}}",
                           "{\"main\": {\"x\":99999999999,\"y\":0,\"width\":800,\"height\":600}}",
                           "{\"main\": {\"x\":0,\"y\":18446744073709551615,\"width\":800,\"height\":600}}"}) {
    EXPECT_TRUE(parse_window_states(text).empty()) << text;
  }
  // One bad entry does not cost the good ones.
  const auto s =
      parse_window_states(R"({"main": {"x":1,"y":2,"width":900,"height":700}, "mini-log": {"width": true}})");
  // The entry whose width is a boolean is dropped alone. The one kept does not mention
  // "decorated", which then reads as true.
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

  // 500x300 is below the minimum of 760x560 passed to place_window, so both sides are raised while
  // the position stays.
  states["main"] = WindowState{30, 40, 500, 300, true, true, false};
  p = place_window(states, "main", 1200, 800, 760, 560);
  EXPECT_FALSE(p.centered);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.width, 760) << "the minimum size always applies";
  EXPECT_EQ(p.height, 560);
  EXPECT_TRUE(p.maximized);
}

TEST(Placement, ARememberedStateIsFittedToTheWorkArea) {
  const WorkArea area{0, 27, 1920, 1053};  // a panel on top
  WindowStates states;
  states["main"] = WindowState{0, 0, 100000, 100000, false, true, false};
  Placement p = fit_to_area(place_window(states, "main", 1200, 800, 760, 560), area, 760, 560);
  EXPECT_EQ(std::tie(p.x, p.y, p.width, p.height), std::make_tuple(0, 27, 1920, 1053));

  struct Case {
    // The rows give only position and size; the three flags keep their defaults.
    WindowState saved;
    int x, y, width, height;
  };
  for (const Case& c : {
           Case{{100, 200, 900, 700}, 100, 200, 900, 700},     // inside: unchanged
           Case{{5000, 4000, 900, 700}, 1020, 380, 900, 700},  // on a monitor that is gone: moved in
           Case{{-3000, -50, 900, 700}, 0, 27, 900, 700},      // off the near edges
           Case{{1500, 900, 2500, 800}, 0, 280, 1920, 800},    // too wide: as wide as the area
           Case{{10, 30, 100, 50}, 10, 30, 760, 560},          // too small: the minimum
       }) {
    states["main"] = c.saved;
    p = fit_to_area(place_window(states, "main", 1200, 800, 760, 560), area, 760, 560);
    EXPECT_EQ(std::tie(p.x, p.y, p.width, p.height), std::tie(c.x, c.y, c.width, c.height))
        << c.saved.x << "," << c.saved.y << " " << c.saved.width << "x" << c.saved.height;
  }

  // A first start on a small screen: the configured size shrinks, still centred, never below the minimum.
  p = fit_to_area(place_window({}, "main", 1200, 800, 760, 560), WorkArea{0, 0, 1024, 600}, 760, 560);
  EXPECT_TRUE(p.centered);
  EXPECT_EQ(std::tie(p.width, p.height), std::make_tuple(1024, 600));
  // The area is smaller than the minimum in both directions, so the window stays at 760x560 and
  // reaches past it.
  p = fit_to_area(place_window({}, "main", 1200, 800, 760, 560), WorkArea{0, 0, 640, 480}, 760, 560);
  EXPECT_EQ(std::tie(p.width, p.height), std::make_tuple(760, 560));
  // No known area: nothing changes.
  p = fit_to_area(place_window(states, "main", 1200, 800, 760, 560), WorkArea{}, 760, 560);
  // states still holds the last row of the loop, 100x50 at 10,30: place_window raises the size to
  // the minimum and the empty area changes nothing more.
  EXPECT_EQ(std::tie(p.x, p.y, p.width, p.height), std::make_tuple(10, 30, 760, 560));
}
