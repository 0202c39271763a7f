// brx2: the game. Options as ZeMainParseCommandLine reads them.
#include <cstdio>
#include <string>

#include "game/shell/zemain.h"

// A refused command line prints the parser's reason with the usage text to stderr and returns 1,
// before ZeMainRun has started anything. Otherwise the exit status is whatever ZeMainRun returns
// for the parsed options.
int main(int argc, char** argv) {
  ZeMainOptions options;
  std::string error;
  if (!ZeMainParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr,
                 "brx2: %s\n"
                 "usage: brx2 [--data DIR] [--window] [--headless] [--script FILE]\n"
                 "            [--max-frames N] [--seed N] [--log FILE]\n"
                 "            [--race COURSE [--reverse] [--mode arcade|timetrial]\n"
                 "             [--difficulty 0..2] [--character NAME] [--autopilot]\n"
                 "             [--exit-after-race]] [--script-out FILE] [--race-log FILE]\n",
                 error.c_str());
    return 1;
  }
  return ZeMainRun(options);
}
