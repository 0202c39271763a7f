// Key codes: the PC set-1 scan codes the game's files and bindings store (extended keys as
// 0x80 + code, so Up is 200), and their mapping to and from SDL scan codes. The window's key
// events and the keyboard device's 256-entry state both use these numbers.
#pragma once
#include <cstdint>

namespace plat {

// The codes the game's own default bindings name; every other code is a plain number.
namespace key {
constexpr uint8_t Escape = 0x01;
constexpr uint8_t Digit1 = 0x02;  // "1" to "9" follow in order, then Digit0 = 0x0B
constexpr uint8_t Digit0 = 0x0B;
constexpr uint8_t Backspace = 0x0E;
constexpr uint8_t Tab = 0x0F;
constexpr uint8_t Enter = 0x1C;
constexpr uint8_t A = 0x1E;
constexpr uint8_t Z = 0x2C;
constexpr uint8_t Space = 0x39;
constexpr uint8_t F1 = 0x3B;
constexpr uint8_t F2 = 0x3C;
constexpr uint8_t Numpad8 = 0x48;
constexpr uint8_t Numpad2 = 0x50;
constexpr uint8_t F11 = 0x57;
constexpr uint8_t F12 = 0x58;
constexpr uint8_t NumpadEnter = 0x9C;
constexpr uint8_t Up = 0xC8;
constexpr uint8_t Left = 0xCB;
constexpr uint8_t Right = 0xCD;
constexpr uint8_t Down = 0xD0;
}  // namespace key

// The key code of an SDL scan code (SDL_Scancode value); 0 when the key has none.
uint8_t KeyFromSdl(int sdlScanCode);
// The SDL scan code of a key code; 0 (SDL's unknown) when no SDL key produces it.
int KeyToSdl(uint8_t code);
// The key code of the key that types a letter ("A" to "Z", either case) or digit on a US
// layout; 0 for any other character.
uint8_t KeyForCharacter(char c);

}  // namespace plat
