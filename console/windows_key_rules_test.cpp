/*
 * Runs the two decisions of the key rules over tables of inputs. Each row pairs a console record
 * or control-event value with the expected answer. Rows cover each branch of countsAsKeyPress: key
 * release, a character, the F1 to F12 range, cursor and editing keys with and without the enhanced
 * bit or modifiers, and keys outside every accepted set.
 */
#include "console/windows_key_rules.h"

#include <gtest/gtest.h>

namespace {

// The state bits are repeated here because the rules file keeps its own in an unnamed namespace;
// Num Lock and Caps Lock lie outside the rules' modifier mask, so they never block a keypad key.
constexpr std::uint32_t kEnhanced = 0x0100;
constexpr std::uint32_t kShift = 0x0010;
constexpr std::uint32_t kLeftCtrl = 0x0008;
constexpr std::uint32_t kRightAlt = 0x0001;
constexpr std::uint32_t kNumLockOn = 0x0020;
constexpr std::uint32_t kCapsLockOn = 0x0080;

// Traced example: "end, keypad, with shift" has code 0x23, which is inside 0x21..0x2E and outside
// 0x29..0x2C, carries no enhanced bit and has the shift bit set, so it gives false. "print screen"
// (0x2C) falls in the 0x29..0x2C gap and gives false even though it is enhanced.
TEST(WindowsKeyRules, WhichKeyRecordsCount) {
  const struct {
    const char* what;
    KeyRecord record;
    bool counts;
  } cases[] = {
      {"letter", {true, 'A', 'a', 0}, true},
      {"letter released", {false, 'A', 'a', 0}, false},
      {"space", {true, 0x20, ' ', 0}, true},
      {"enter", {true, 0x0D, '\r', 0}, true},
      {"escape", {true, 0x1B, 0x1B, 0}, true},
      {"tab", {true, 0x09, '\t', 0}, true},
      {"backspace", {true, 0x08, 0x08, 0}, true},
      {"ctrl+c as character", {true, 'C', 0x03, kLeftCtrl}, true},
      {"high character byte", {true, 0xDE, static_cast<char>(0xE4), kCapsLockOn}, true},
      {"F1", {true, 0x70, 0, 0}, true},
      {"F5 with shift", {true, 0x74, 0, kShift}, true},
      {"F12", {true, 0x7B, 0, 0}, true},
      {"F13", {true, 0x7C, 0, 0}, false},
      {"F5 released", {false, 0x74, 0, 0}, false},
      {"up arrow, separate block", {true, 0x26, 0, kEnhanced}, true},
      {"page down, separate block, ctrl", {true, 0x22, 0, kEnhanced | kLeftCtrl}, true},
      {"insert, separate block", {true, 0x2D, 0, kEnhanced}, true},
      {"delete, separate block", {true, 0x2E, 0, kEnhanced}, true},
      {"home, keypad, num lock off", {true, 0x24, 0, 0}, true},
      {"end, keypad, with shift", {true, 0x23, 0, kShift}, false},
      {"left, keypad, with right alt", {true, 0x25, 0, kRightAlt}, false},
      {"print screen", {true, 0x2C, 0, kEnhanced}, false},
      {"shift alone", {true, 0x10, 0, kShift}, false},
      {"ctrl alone", {true, 0x11, 0, kLeftCtrl}, false},
      {"alt alone", {true, 0x12, 0, kRightAlt}, false},
      {"caps lock", {true, 0x14, 0, kCapsLockOn}, false},
      {"num lock", {true, 0x90, 0, kNumLockOn | kEnhanced}, false},
      {"scroll lock", {true, 0x91, 0, 0}, false},
      {"pause", {true, 0x13, 0, 0}, false},
      {"left windows key", {true, 0x5B, 0, kEnhanced}, false},
      {"application key", {true, 0x5D, 0, kEnhanced}, false},
      {"keypad 5, num lock off", {true, 0x0C, 0, 0}, false},
  };
  // The case's description is streamed into the failure message, so a failing row is named.
  for (const auto& c : cases) {
    EXPECT_EQ(countsAsKeyPress(c.record), c.counts) << c.what;
  }
}

// Values 3 and 7 are not enumerators; after the cast they reach no case of the switch and fall
// through to the final false.
TEST(WindowsKeyRules, CloseLogoffAndShutdownAreKeyPressesCtrlCAndBreakAreNot) {
  const struct {
    std::uint32_t event;
    bool keyPress;
  } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}, {6, true}, {3, false}, {7, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(controlEventIsKeyPress(c.event), c.keyPress) << c.event;
  }
}

}  // namespace
