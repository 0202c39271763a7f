/*
 * Checks the two-way table between SDL scancodes and one-byte key codes, and the lookup from a
 * character to a code. One test walks the table from both ends, code to scancode and back, then
 * scancode to code and back, so a missing or shadowed entry shows. The others pin chosen pairs and
 * the inputs without a key, which give 0 or SDL_SCANCODE_UNKNOWN.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"

namespace {

// The codes a keyboard binding can name: every one must come from some SDL key and back.
std::vector<int> BindableCodes() {
  const struct {
    int first, last;
  } ranges[] = {
      {1, 83},    {87, 88},   {100, 102}, {112, 112}, {121, 121}, {123, 123},
      {125, 125}, {141, 141}, {144, 151}, {156, 157}, {179, 179}, {181, 181},
      {183, 184}, {199, 201}, {203, 203}, {205, 205}, {207, 211}, {219, 221},
  };
  std::vector<int> codes;
  for (const auto& r : ranges) {
    for (int c = r.first; c <= r.last; ++c) codes.push_back(c);
  }
  return codes;
}

TEST(Keys, EveryBindableCodeHasAnSdlKeyAndRoundTrips) {
  const std::vector<int> codes = BindableCodes();
  // Both ends of a range count, so {1, 83} gives 83 codes and {144, 151} gives 8; a changed range
  // shows up in this total.
  ASSERT_EQ(codes.size(), 120u);
  for (int c : codes) {
    int sdl = plat::KeyToSdl(static_cast<uint8_t>(c));
    EXPECT_NE(sdl, SDL_SCANCODE_UNKNOWN) << c;
    EXPECT_EQ(plat::KeyFromSdl(sdl), c) << c;
  }
  // The table is one to one, so no SDL key shadows another's code.
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
    uint8_t code = plat::KeyFromSdl(sdl);
    if (code) {
      EXPECT_EQ(plat::KeyToSdl(code), sdl) << sdl;
    }
  }
}

TEST(Keys, NamedKeysAndEdges) {
  const struct {
    int sdl;
    uint8_t code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, plat::key::Escape},
      {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_F11, 87},
      {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_LEFT, 203},
      {SDL_SCANCODE_RIGHT, 205},
      {SDL_SCANCODE_TAB, 15},
      {SDL_SCANCODE_F2, 60},
      {SDL_SCANCODE_KP_8, 72},
      {SDL_SCANCODE_KP_2, 80},
      {SDL_SCANCODE_KP_ENTER, 156},
      {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_APPLICATION, 221},
      {SDL_SCANCODE_UNKNOWN, 0},
      {-1, 0},
      {SDL_NUM_SCANCODES, 0},
      {SDL_SCANCODE_F24, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::KeyFromSdl(c.sdl), c.code) << c.sdl;
  EXPECT_EQ(plat::KeyToSdl(0), SDL_SCANCODE_UNKNOWN);
  // 84 falls in the gap between 83 and 87, and 255 lies past the last code, 221.
  EXPECT_EQ(plat::KeyToSdl(84), SDL_SCANCODE_UNKNOWN);
  EXPECT_EQ(plat::KeyToSdl(255), SDL_SCANCODE_UNKNOWN);
}

TEST(Keys, CharactersOfTheMenuKeys) {
  const struct {
    char c;
    uint8_t code;
  } cases[] = {
      {'A', 0x1E}, {'a', 0x1E}, {'Q', 0x10}, {'Z', 0x2C}, {'m', 0x32}, {'1', 0x02},
      {'9', 0x0A}, {'0', 0x0B}, {' ', 0},    {'@', 0},    {'[', 0},    {'\0', 0},
  };
  // '@' and '[' sit just before 'A' and just after 'Z' in ASCII, so they catch a letter range that
  // is off by one.
  for (const auto& c : cases) EXPECT_EQ(plat::KeyForCharacter(c.c), c.code) << c.c;
}

}  // namespace
