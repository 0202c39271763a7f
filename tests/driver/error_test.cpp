/*
 * Checks how result codes become text: the report's two lines in the log and in the stored last
 * report, the table of texts behind them, and the answers of the message box. Log output is
 * captured around the call under test, and message box answers are queued beforehand, so no test
 * waits for a user.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/vxd3derror.h"
#include "platform/log.h"
#include "platform/message.h"

namespace {

TEST(DriverErrors, ReportOfAKnownCodeHasTheShortFirstLineAndTheText) {
  plat::LogCaptureBegin();
  EXPECT_EQ(VxD3dReportError(0x887601C2, nullptr, 0), 1);
  std::vector<std::string> lines = plat::LogCaptureEnd();
  const std::string first = "ERROR occurred. Code = 0x887601C2.";
  // Two spaces lead the second line, and the text keeps its own trailing space; both belong to the
  // expected string.
  const std::string second =
      "  Access to the surface is refused because the surface memory is gone. Call the "
      "IDirectDrawSurface4::Restore method on this surface to restore the memory associated "
      "with it. ";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], second);
  EXPECT_EQ(VxD3dLastReport(), first + "\n" + second);
  EXPECT_EQ(VxD3dLastErrorCode(), 0x887601C2u);
}

TEST(DriverErrors, UnknownCodeGivesOnlyTheTwoSpacesAndAFileGivesTheLongLine) {
  VxD3dReportError(0x12345678, nullptr, 0);
  // The second line is still written without a text, so the report ends in the newline and two
  // spaces.
  EXPECT_EQ(VxD3dLastReport(), "ERROR occurred. Code = 0x12345678.\n  ");
  EXPECT_EQ(VxD3dResultText(0x12345678), nullptr);
  // The end row's code is not a row of its own.
  EXPECT_EQ(VxD3dResultText(0xFFFFFFFF), nullptr);

  VxD3dReportError(0x8007000E, "tex.c", 42);
  EXPECT_EQ(VxD3dLastReport(), "ERROR occurred at tex.c, line 42. Code = 0x8007000E.\n  " +
                                   std::string(VxD3dResultText(0x8007000E)));
}

TEST(DriverErrors, TableHasItsRowsAndTheirTexts) {
  // Pins the number of rows, so a row added to or taken from the table needs this value changed
  // too.
  EXPECT_EQ(VxD3dResultTableSize(), 185u);
  EXPECT_STREQ(VxD3dResultText(0), "The request completed successfully. ");
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case names[] = {
      {0x887602BC, "D3DERR_BADMAJORVERSION"},           {0x88760818, "D3DERR_WRONGTEXTUREFORMAT"},
      {0x88760816, "D3DERR_ZBUFFER_NOTPRESENT"},        {0x887602F8, "D3DERR_SCENE_IN_SCENE"},
      {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
  };
  for (const Case& c : names) EXPECT_STREQ(VxD3dResultText(c.code), c.text) << std::hex << c.code;
  // Every code the driver raises itself has a text.
  for (uint32_t code : {0x887600FFu, 0x80004001u, 0x80004005u, 0x80070057u, 0x800401F0u,
                        0x8876017Cu, 0x8876021Cu, 0x887601FEu, 0x887601AEu, 0x88760248u}) {
    const char* t = VxD3dResultText(code);
    ASSERT_NE(t, nullptr) << std::hex << code;
    EXPECT_GT(std::strlen(t), 10u);
  }
}

TEST(DriverErrors, MessageBoxAnswers) {
  struct Case {
    uint8_t flags;
    plat::MessageAnswer answer;
    uint32_t expected;
  };
  // Ok and Yes both give 3, No gives 2 and Cancel 1.
  const Case cases[] = {
      {5, plat::MessageAnswer::Ok, 3},
      {2, plat::MessageAnswer::Yes, 3},
      {2, plat::MessageAnswer::No, 2},
      {2 | 4, plat::MessageAnswer::Cancel, 1},
  };
  for (const Case& c : cases) {
    plat::MessageClearAnswers();
    // Queued before the box is shown, after older answers are cleared, so that the box takes this
    // case's answer.
    plat::MessageQueueAnswer(c.answer);
    int before = plat::MessageShownCount();
    plat::LogCaptureBegin();
    EXPECT_EQ(VxD3dMessageBox("Some text", "Some caption", c.flags), c.expected);
    std::vector<std::string> lines = plat::LogCaptureEnd();
    EXPECT_EQ(plat::MessageShownCount(), before + 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "message box: Some caption: Some text");
  }
  // Leaves no queued answer behind for a test that runs later.
  plat::MessageClearAnswers();
}

}  // namespace
