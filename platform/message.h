// Fixed message boxes. The program shows a box through the current sink: headless the
// scripted sink logs the box and answers from a queue; the window layer installs a sink
// that shows a real box.
#pragma once
#include <string>

namespace plat {

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

using MessageSink = MessageAnswer (*)(const std::string& title, const std::string& text,
                                      MessageButtons buttons, void* user);

// Shows a box through the installed sink (the scripted sink when none is installed).
MessageAnswer MessageShow(const std::string& title, const std::string& text,
                          MessageButtons buttons = MessageButtons::Ok);

// Installs a sink; null returns to the scripted sink.
void MessageSetSink(MessageSink sink, void* user);

// Scripted sink: answers are taken in order; with none queued it answers the first button
// (Ok or Yes). Every box is logged as "message box: <title>: <text>".
void MessageQueueAnswer(MessageAnswer answer);
void MessageClearAnswers();
// Number of boxes the scripted sink has shown.
int MessageShownCount();

}  // namespace plat
