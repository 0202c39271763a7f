/*
 * Routes a box to the installed sink, or to a scripted reply that counts it, logs it and takes the
 * oldest queued answer. The sink, the queue and the count are shared by the whole process, so
 * queued answers wait while a real sink is installed.
 */
#include "platform/message.h"

#include <deque>

#include "platform/log.h"

namespace plat {
namespace {

MessageSink g_sink = nullptr;
void* g_user = nullptr;
std::deque<MessageAnswer> g_answers;
int g_shown = 0;

MessageAnswer ScriptedAnswer(const std::string& title, const std::string& text,
                             MessageButtons buttons) {
  ++g_shown;
  LogWrite("message box: " + title + ": " + text);
  if (!g_answers.empty()) {
    MessageAnswer a = g_answers.front();
    g_answers.pop_front();
    return a;
  }
  return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

}  // namespace

MessageAnswer MessageShow(const std::string& title, const std::string& text,
                          MessageButtons buttons) {
  if (g_sink) return g_sink(title, text, buttons, g_user);
  return ScriptedAnswer(title, text, buttons);
}

void MessageSetSink(MessageSink sink, void* user) {
  g_sink = sink;
  // Without a sink the user pointer is dropped too.
  g_user = sink ? user : nullptr;
}

void MessageQueueAnswer(MessageAnswer answer) { g_answers.push_back(answer); }
void MessageClearAnswers() { g_answers.clear(); }
int MessageShownCount() { return g_shown; }

}  // namespace plat
