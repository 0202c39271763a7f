// Menu text boxes and text input boxes: "Message" from the user data, the callback's text over
// the box's own, and the input box's keys, length limit, Backspace and activation.
#include <cstring>

#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "tests/toolkits/menu/menu_fixture.h"

namespace menutest {
namespace {

// Gives the expected text only for 7, the argument1 set in the descriptor, so a lost or swapped
// argument shows up as WRONG.
const char* Answer(MenuTextBox*, uint32_t a, uint32_t) {
  return a == 7 ? "FROM CALLBACK" : "WRONG";
}

class MenuTextTest : public Menus {
 protected:
  // The && keeps the order: the probe class is registered, and the base type asked for, only once
  // the system is open.
  int OpenMenus() override {
    return VxMenuSystemOpen() && VxMenuRegisterClass(&g_probeType, ProbeHandler, sizeof(MenuFrame),
                                                     VxMenuBaseGetType(), "");
  }
  void CloseMenus() override { VxMenuSystemClose(); }
  MenuTextInputBox* Input(const std::vector<std::string>& lines) {
    auto* b = reinterpret_cast<MenuTextInputBox*>(Widget(lines, "MenuTextInputBox"));
    // The rectangle is set by hand, so that a click at 150, 120 falls inside and one at 10, 10
    // outside.
    if (b) b->rect = {100, 100, 200, 150};
    return b;
  }
  // Keys are sent with the position 0, 0, which is outside the rectangle; an active box takes them
  // all the same.
  static void Send(MenuTextInputBox* b, uint32_t id, int32_t x = 0, int32_t y = 0) {
    VxMenuEvent e{id, x, y};
    VxMenuCommand c{};
    VxObjectSend(&b->box.base.header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e),
                 reinterpret_cast<uintptr_t>(&c));
  }
  // Letters take the offsets 0 to 25 and digits 26 to 35, so Z is 25 and 9 is 35. Other
  // characters, lower case included, have no valid code here.
  static uint32_t Key(char c) {
    return vxMENUEVENT_CHAR_FIRST +
           (c >= 'A' && c <= 'Z' ? uint32_t(c - 'A') : 26u + uint32_t(c - '0'));
  }
  // Keeps a missing text apart from an empty one, and avoids building a std::string from null.
  static std::string Text(MenuTextInputBox* b) { return b->box.text ? b->box.text : "(null)"; }
};

TEST_F(MenuTextTest, MessageIsTheTextBehindItsFirstOccurrence) {
  struct Case {
    std::vector<std::string> lines;
    const char* text;  // null: none
  };
  // Case is ignored, and the run of blanks and equals signs behind the word is skipped while a
  // trailing blank stays. The word also counts inside a longer key such as MyMessage. An empty
  // value gives an empty text, not null.
  const Case cases[] = {
      {{"Message=Hello world"}, "Hello world"},
      {{"MESSAGE  == = spaced out "}, "spaced out "},
      {{"ID=A", "MyMessage=Inner"}, "Inner"},
      {{"ID=A"}, nullptr},
      {{"Message="}, ""},
  };
  for (const Case& c : cases) {
    auto* t = reinterpret_cast<MenuTextBox*>(Widget(c.lines, "MenuTextBox"));
    ASSERT_NE(t, nullptr);
    if (c.text) {
      ASSERT_NE(t->text, nullptr) << c.lines[0];
      EXPECT_STREQ(t->text, c.text);
    } else {
      EXPECT_EQ(t->text, nullptr);
    }
    EXPECT_EQ(t->align, 34u);
    EXPECT_EQ(t->callback, nullptr);
  }
}

TEST_F(MenuTextTest, TheCallbackTextWins) {
  MenuBase* w = Widget({"Message=OWN"}, "MenuTextBox");
  ASSERT_NE(w, nullptr);
  auto* t = reinterpret_cast<MenuTextBox*>(w);
  EXPECT_STREQ(VxMenuTextBoxGetText(t), "OWN");
  VxMenuTextBoxDesc d{};
  // Only fields named in the mask are taken, so the null text in d leaves OWN alone.
  d.mask = vxMENUTEXT_CALLBACK;
  d.callback = Answer;
  d.argument1 = 7;
  VxObjectSend(&w->header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  // The box still stores its own text while a callback is set; the callback only wins when the
  // text is asked for.
  ASSERT_EQ(VxMenuTextBoxSetText(w, "NEW"), 1);
  EXPECT_STREQ(t->text, "NEW");
  EXPECT_STREQ(VxMenuTextBoxGetText(t), "FROM CALLBACK");
  ASSERT_EQ(VxMenuTextBoxSetAlign(w, 0x11), 1);
  EXPECT_EQ(t->align, 0x11u);
  ASSERT_EQ(VxMenuTextBoxSetText(w, nullptr), 1);
  EXPECT_EQ(t->text, nullptr);
}

TEST_F(MenuTextTest, InputTakesKeysOnlyWhileActiveAndUpToItsMaximum) {
  MenuTextInputBox* b = Input({"MaxInputLength=3"});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->maxLength, 3u);
  EXPECT_EQ(b->length, 0u);
  Send(b, Key('A'));  // inactive
  EXPECT_EQ(Text(b), "");
  Send(b, vxMENUEVENT_BUTTON0_UP, 150, 120);  // a click inside activates
  ASSERT_EQ(b->active, 1u);
  EXPECT_EQ(b->caretVisible, 1u);
  // Z, 9 and A fill the three places and B is dropped.
  for (char c : std::string("Z9AB")) Send(b, Key(c));
  EXPECT_EQ(Text(b), "Z9A");
  EXPECT_EQ(b->length, 3u);
  // Two more than there are letters: Backspace on an empty text must leave the length at 0 and not
  // wrap it round.
  for (int i = 0; i < 5; ++i) Send(b, vxMENUEVENT_BACKSPACE);
  EXPECT_EQ(Text(b), "");
  EXPECT_EQ(b->length, 0u);
  Send(b, Key('0'));
  EXPECT_EQ(Text(b), "0");
  Send(b, vxMENUEVENT_ENTER, 10, 10);  // outside: inactive again
  EXPECT_EQ(b->active, 0u);
  Send(b, Key('Q'));
  EXPECT_EQ(Text(b), "0");
}

TEST_F(MenuTextTest, InputTextsAreBoundedByTheMaximum) {
  // The limit stands behind the message in the user data and still cuts it.
  MenuTextInputBox* b = Input({"Message=ABCDEFG", "MaxInputLength=3"});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Text(b), "ABC");
  EXPECT_EQ(b->length, 3u);
  ASSERT_EQ(VxMenuTextBoxSetText(&b->box.base, "LONGER TEXT"), 1);
  EXPECT_EQ(Text(b), "LON");
  VxMenuTextBoxDesc d{};
  // The new maximum of 2 has to apply before the text does, which makes XYZ into XY.
  d.mask = vxMENUTEXT_MAX_INPUT | vxMENUTEXT_TEXT | vxMENUTEXT_ALIGN;
  d.maxInputLength = 2;
  d.text = "XYZ";
  d.align = 1;
  VxObjectSend(&b->box.base.header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  EXPECT_EQ(Text(b), "XY");
  EXPECT_EQ(b->length, 2u);
  // The bit is cleared in the caller's own descriptor; otherwise the text box would store the
  // uncut XYZ over it.
  EXPECT_EQ(d.mask & vxMENUTEXT_TEXT, 0u);  // taken by the input box
  EXPECT_EQ(b->box.align, 1u);              // the rest went on to the text box
  struct Case {
    const char* line;
    uint32_t max;
  };
  // Too large a value is held to the maximum, a negative or unreadable one gives the default, and
  // 0 is a valid limit that leaves no room for text.
  const Case cases[] = {{"MaxInputLength=99999999", vxMENUINPUT_MAX},
                        {"MaxInputLength=-5", vxMENUINPUT_DEFAULT_MAX},
                        {"MaxInputLength=junk", vxMENUINPUT_DEFAULT_MAX},
                        {"MaxInputLength=0", 0}};
  for (const Case& c : cases) {
    MenuTextInputBox* x = Input({c.line, "Message=AB"});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->maxLength, c.max) << c.line;
    EXPECT_EQ(x->length, c.max < 2 ? c.max : 2u) << c.line;
  }
}

TEST_F(MenuTextTest, TheCaretBlinksEveryHalfSecondWhileActive) {
  MenuTextInputBox* b = Input({});
  ASSERT_NE(b, nullptr);
  auto RenderAt = [b](uint32_t t) {
    At(t);
    VxObjectSend(&b->box.base.header, vxOBJMSG_RENDER, 0, 0);
    return b->caretVisible;
  };
  EXPECT_EQ(RenderAt(1000), 0u);  // inactive: no caret
  At(2000);
  VxObjectSend(&b->box.base.header, vxMENUMSG_PRESS, 0, 0);
  EXPECT_EQ(b->caretVisible, 1u);
  // The caret flips once more than 500 ms have passed, so exactly 500 changes nothing. The count
  // restarts at the flip: from 2501, the render at 3001 is 500 ms on and 3002 is 501.
  EXPECT_EQ(RenderAt(2500), 1u);
  EXPECT_EQ(RenderAt(2501), 0u);
  EXPECT_EQ(RenderAt(3001), 0u);
  EXPECT_EQ(RenderAt(3002), 1u);
  VxObjectSend(&b->box.base.header, vxMENUMSG_RELEASE, 0, 0);
  EXPECT_EQ(RenderAt(9000), 1u);  // inactive: left as it was
}

}  // namespace
}  // namespace menutest
