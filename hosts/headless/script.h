// `orvella script FILE`: the application headless on the virtual clock,
// driven by a script of steps, one per line ('#' starts a comment). Paths are
// relative to the script's folder.
//
//   size W H [DPI]            window in pixels and its density (before launch)
//   locale LANGUAGE [REGION]  language and region codes (before launch)
//   savedir DIR | datadir DIR where saves go / where settings live (before launch)
//   set KEY VALUE             a configuration override (before launch)
//   launch                    starts the application: splash, then the editor
//   wait SECONDS | frames N   lets time pass
//   tap X Y                   a tap at pixel (X, Y), origin top-left
//   drag X1 Y1 X2 Y2 [S]      a one-finger drag over S seconds (default 0.3)
//   pinch X Y FROM TO [S]     two fingers around (X, Y), FROM to TO pixels apart
//   press BUTTON              open save effects compare zoomin zoomout history info
//   hold BUTTON SECONDS       touch down on a button, wait, lift
//   slider SLOT PERCENT       drags slider SLOT (0 top .. 6 bottom) to PERCENT
//   menu SET                  taps a set in the open menu (idExposure, idSharpen ...)
//   history N | dialog N      taps entry N of the history / button N of the dialog
//   pick PATH | pick-nothing  what the picker answers the next time it opens
//   deliver PATH              the host delivers a photo on its own
//   background | foreground | lose-context | resize W H
//   wait-save [SECONDS]       waits until a save has completed
//   screenshot PATH           writes the current frame as PNG
//   echo TEXT                 prints TEXT
#pragma once
#include <string>
#include <vector>

#include "hosts/common/app_host.h"

struct ScriptResult {
  bool ok = true;
  int line = 0;
  std::string error;
  std::vector<std::string> screenshots;
  std::vector<std::string> savedPhotos;  // paths the gallery received
};

// Runs the steps; `baseDir` resolves relative paths.
ScriptResult runScript(const std::vector<std::string>& lines, const std::string& baseDir, HostOptions options);
