// The mode's texts of the race cockpit: cockpit text elements and moving texts in font 1.
#include "game/race/cockpit/zefaulttx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/graphics/vxdrvman.h"
#include "game/race/boat/zehuman.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"

namespace {

// Puts the rank and race-time texts into the cockpit and sends words flying when a gate is missed.
// Two static records, one per display, keep the element pointers and the screen scale measured at
// open. Callbacks given to the value texts rewrite their strings in place, and end callbacks tell
// when a flying word is gone; for "FAULT" that is when the fault is handed to the game control.
// Closing removes the tracked flying words and merely forgets the standing texts.
constexpr uint32_t kFont = 1;
constexpr uint32_t kLeft = 33, kCentre = 34;
constexpr uint32_t kFaultFlight = 846, kTimeFlight = 846, kPenaltyFlight = 1000;
// Used just for the text that is shown; changing it does not change the time added.
constexpr int kPenaltySeconds = 5;

struct Screen {
  float w, h, fx, fy;
};

// Besides the size in pixels, gives pixels per 640 x 480 unit: 1280 x 960 yields 2 for both fx and
// fy.
Screen Measure() {
  const float w = float(VxDriverManagerGetScreenWidth()), h = float(VxDriverManagerGetScreenHeight());
  return {w, h, w * 0.0015625f, h * 0.0020833334f};
}

struct Rank {
  int opened = 0;
  int closing = 0;  // the course goes: a word still in flight hands no fault
  ZeCockpitElement* label = nullptr;
  ZeCockpitElement* value = nullptr;
  std::vector<ZeCockpitElement*> flying;  // every "FAULT" in flight, oldest first
  Screen s{};
} r;

struct RaceTime {
  int opened = 0;
  ZeCockpitElement* label = nullptr;
  ZeCockpitElement* value = nullptr;
  ZeCockpitElement* beatLabel = nullptr;
  ZeCockpitElement* beat = nullptr;
  ZeCockpitElement* penalty = nullptr;  // "+5" in flight
  Screen s{};
} t;

// Position is in pixels, y first, and scale in 640 x 480 units, which the text element scales
// itself. The zeroed descriptor matters, as the element copies the whole text array, not just the
// string. Null comes back when the element cannot be added.
ZeCockpitElement* AddText(float y, float x, uint32_t flags, const char* text, float scale,
                          ZeCockpitCallback callback = nullptr) {
  ZeCockpitElementDesc d{};
  d.type = zeCPT_TEXT;
  d.y = y;
  d.x = x;
  d.callback = callback;
  d.text.font = kFont;
  d.text.flags = flags;
  std::snprintf(d.text.text, zeCPT_TEXT_SIZE, "%s", text);
  d.text.scaleY = d.text.scaleX = scale;
  return ZeCockpitAddElement(&d);
}

// Filled by position in the calls below, so the order of the fields, y before x, must not change.
struct Flight {
  const char* text;
  float y, x, scale;
  float endY, endX, endScale;
  uint32_t duration;
  ZeCockpitEndCallback end;
};

ZeCockpitElement* Fly(const Flight& f) {
  ZeCockpitElementDesc d{};
  d.type = zeCPT_MOVING_TEXT;
  d.y = f.y;
  d.x = f.x;
  d.movingText.font = kFont;
  std::snprintf(d.movingText.text, zeCPT_TEXT_SIZE, "%s", f.text);
  d.movingText.startScaleY = d.movingText.startScaleX = f.scale;
  d.movingText.endY = f.endY;
  d.movingText.endX = f.endX;
  d.movingText.endScaleY = d.movingText.endScaleX = f.endScale;
  d.movingText.duration = f.duration;
  d.movingText.end = f.end;
  return ZeCockpitAddElement(&d);
}

void Remove(ZeCockpitElement** e) {
  if (*e) ZeCockpitRemoveElement(e);
}

// Called on arrival and on removal alike. Erasing by value finds nothing when RemoveFlying has
// already taken the element out, and that does no harm.
uint32_t FaultTextDone(ZeCockpitElement* e, uint32_t, uint32_t) {
  r.flying.erase(std::remove(r.flying.begin(), r.flying.end(), e), r.flying.end());
  if (!r.closing) ZeGCObjGateFault();
  return 1;
}

// Every word in flight goes, oldest first (each end hands its fault unless the course closes):
// one left flying would land in the restarted race, or after its course.
void RemoveFlying() {
  while (!r.flying.empty()) {
    ZeCockpitElement* e = r.flying.front();
    // Taken out before the removal, because the element's end callback edits this same vector; it
    // also makes sure the loop ends.
    r.flying.erase(r.flying.begin());
    ZeCockpitRemoveElement(&e);
  }
}

uint32_t PenaltyDone(ZeCockpitElement* e, uint32_t, uint32_t) {
  // A second penalty may have replaced the first while it was in flight; the older one's end must
  // not clear the newer pointer.
  if (t.penalty == e) t.penalty = nullptr;
  return 1;
}

// For text elements alone, since it writes straight into the ZeCptText record; a longer string is
// cut to fit.
void Write(ZeCockpitElement* e, const char* text) {
  std::snprintf(reinterpret_cast<ZeCptText*>(e)->text, zeCPT_TEXT_SIZE, "%s", text);
}

}  // namespace

uint32_t ZeRankText(ZeCockpitElement* e, uint32_t) {
  if (!e) return 1;
  // The final place stays through the game over of a finished race.
  if (ZeGameGetState() == ZE_GAME_STATE_GAMEOVER && ZeGCObjGetResult() == zeRACE_LAPS_DONE)
    return 1;
  // Without bots there is nobody to be ranked against, and the text reads "1/1".
  int32_t place = 1, racers = 1;
  if (ZeCourseDescriptionHasBotsCompetition()) ZeHumanBoatGetRankOf(&place, &racers);
  char text[zeCPT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d/%d", int(place), int(racers));
  Write(e, text);
  return 1;
}

uint32_t ZeRaceTimeText(ZeCockpitElement* e, uint32_t) {
  if (!e) return 1;
  float seconds = ZeGCObjGetRaceTime();
  // The upper bound keeps the conversion to long in range even where long has 32 bits.
  if (!(seconds >= 0.0f) || seconds > 3.0e8f) seconds = 0.0f;  // NaN too
  const long whole = long(seconds);
  const long m = whole / 60;
  // For 75.4 seconds, whole is 75, m is 1 and s is 15, which prints as "01'15".
  const long s = long(seconds - float(60 * m));
  char text[zeCPT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%02ld'%02ld", m, s);
  Write(e, text);
  return 1;
}

int ZeRankDisplayOpen() {
  // Closing first removes words left from the earlier course without handing over their faults.
  if (r.opened) ZeRankDisplayClose();
  r.s = Measure();
  r.closing = 0;
  r.flying.clear();
  r.label = AddText(82 * r.s.fy, 30 * r.s.fx, kLeft, "RANK", 1.0f);
  // Starts empty; ZeRankText writes the place.
  r.value = AddText(50 * r.s.fy, 25 * r.s.fx, kLeft, "", 1.0f, ZeRankText);
  r.opened = 1;
  return 1;
}

int ZeRankDisplayReset() {
  RemoveFlying();  // their ends hand the faults over now
  return 1;
}

int ZeRankDisplayClose() {
  if (!r.opened) return 1;
  // Raised only around the removal: FaultTextDone reads it and keeps the faults of a finished
  // course from being counted.
  r.closing = 1;
  RemoveFlying();
  r.closing = 0;
  r.label = r.value = nullptr;  // they go with the cockpit
  r.opened = 0;
  return 1;
}

int ZeRaceTimeDisplayOpen() {
  if (t.opened) ZeRaceTimeDisplayClose();
  t.s = Measure();
  t.penalty = nullptr;
  t.label = AddText(82 * t.s.fy, 30 * t.s.fx, kLeft, "TIME", 1.0f);
  t.value = AddText(50 * t.s.fy, 25 * t.s.fx, kLeft, "", 1.0f, ZeRaceTimeText);
  t.beatLabel = AddText(20 * t.s.fy, t.s.w / 2, kCentre, "NEEDED_TIME", 1.0f);
  int32_t m = 0, s = 0;
  ZeCourseDescriptionGetTimeLimitMinSec(&m, &s);
  char beat[zeCPT_TEXT_SIZE];
  // Written once at open, as the time limit text has no callback to refresh it.
  std::snprintf(beat, sizeof beat, "%02ld'%02ld", long(m), long(s));
  t.beat = AddText(55 * t.s.fy, t.s.w / 2, kCentre, beat, 1.2f);
  t.opened = 1;
  return 1;
}

int ZeRaceTimeDisplayReset() {
  // Removal runs PenaltyDone, which clears the pointer.
  Remove(&t.penalty);
  return 1;
}

int ZeRaceTimeDisplayClose() {
  if (!t.opened) return 1;
  Remove(&t.penalty);
  t.label = t.value = t.beatLabel = t.beat = nullptr;
  t.opened = 0;
  return 1;
}

int ZeFaultTextShow() {
  // Can be called with the display closed; the screen is then measured on the spot.
  const Screen& s = r.opened ? r.s : (r.s = Measure());
  // At 640 x 480 the word goes from y 180, x 320 to y 400, x 67.6, near the gate signs.
  ZeCockpitElement* e = Fly({"FAULT", s.h / 2 - 60 * s.fy, s.w / 2, 2.5f, s.h - 80 * s.fy,
                             67.6f * s.fx, 1.0f, kFaultFlight, FaultTextDone});
  if (!e) {
    // No cockpit to fly in: the fault counts at once.
    ZeGCObjGateFault();
    return 1;
  }
  // A word still in flight keeps flying; a restart takes them all away.
  r.flying.push_back(e);
  return 1;
}

int ZeRaceTimePenaltyShow() {
  const Screen& s = t.opened ? t.s : (t.s = Measure());
  Fly({"TIME", s.h / 2 - 70 * s.fy, s.w / 2 - 100 * s.fx, 1.2f, 85 * s.fy, 67.6f * s.fx, 0.56f,
       kTimeFlight, nullptr});
  char plus[8];
  std::snprintf(plus, sizeof plus, "+%d", kPenaltySeconds);
  // Stored only when the element was made, so a failed add does not lose track of a "+5" already
  // in flight.
  if (ZeCockpitElement* e = Fly({plus, s.h / 2 - 70 * s.fy, s.w / 2, 1.5f, 70 * s.fy, 70 * s.fx,
                                 0.7f, kPenaltyFlight, PenaltyDone}))
    t.penalty = e;
  return 1;
}

int ZeRaceTimeFaultCleared() {
  ZeGCObjRestoreGateSign();
  return 1;
}

// New words are pushed at the back, so the back is the newest.
ZeCockpitElement* ZeFaultTextInFlight() { return r.flying.empty() ? nullptr : r.flying.back(); }
ZeCockpitElement* ZeRaceTimePenaltyInFlight() { return t.penalty; }
// Null once closed, when the pointer is no longer kept.
ZeCockpitElement* ZeRankValueElement() { return r.opened ? r.value : nullptr; }
ZeCockpitElement* ZeRaceTimeValueElement() { return t.opened ? t.value : nullptr; }
ZeCockpitElement* ZeRaceTimeToBeatElement() { return t.opened ? t.beat : nullptr; }
