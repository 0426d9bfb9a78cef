/*
 * Runs a scripted session of the application without a window and prints the help for its steps.
 * runScript cuts each line into a step name and the rest, finds the name in kSteps, asks refusal
 * whether the step fits the moment, and calls its handler with the one Run that the steps of a
 * script share. Steps before the launch fill in Run's options and queued picks; stepLaunch builds
 * the host from them, and later steps act through that host or its driver. A handler answers with
 * an empty string or a reason, and the first reason ends the script. printScriptSteps reads the
 * same table, so a new row shows up in the help as well.
 */
#include "hosts/headless/script.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "bridge/os_support.h"
#include "engine/files.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "gpu/process_image.h"
#include "hosts/common/tool_options.h"
#include "hosts/common/preset.h"
#include "hosts/headless/editor_driver.h"
#include "model/catalogue.h"
#include "hosts/headless/headless_host.h"

namespace {

// A path of a step: relative ones are taken from the script's folder (or,
// for steps given without a script, the working directory); never looked
// up among the bundled assets.
std::string resolve(const std::string& base, const std::string& path) {
  // An empty path stays empty, so it can't turn into the folder itself.
  if (path.empty() || path[0] == '/') return path;
  std::string dir = eng::files::userPath(base.empty() ? "." : base);
  // The separator is added only when it is missing: "/s" and "/s/" both make "a.jpg" into
  // "/s/a.jpg".
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

// '#' starts a comment at the start of a line or after a space, so a path
// such as "photo#2.jpg" stays whole.
std::string withoutComment(const std::string& line) {
  // There is no way to quote: "pick a#1.jpg # note" keeps "pick a#1.jpg ", but a path that has a
  // space before its '#' is cut there. This holds for the text of echo too.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// A path argument is the rest of the line, so names with spaces work.
std::string pathArgument(const std::string& rest) {
  // Trailing blanks go because a removed comment leaves the space before it, and '\r' because a
  // script with CRLF line ends keeps one on each line. Leading blanks were already dropped by
  // runScript. A rest of blanks only gives "", which the handlers answer with their usage.
  size_t end = rest.find_last_not_of(" \t\r");
  return end == std::string::npos ? "" : rest.substr(0, end + 1);
}

// What the steps of one script share.
struct Run {
  std::string baseDir;
  HostOptions options;
  // Null until stepLaunch; runScript takes a host that exists to mean that the script has
  // launched.
  std::unique_ptr<HeadlessHost> host;
  // Holds a reference to *host, so it is declared after it: members are destroyed in reverse
  // order, and the driver goes first.
  std::unique_ptr<EditorDriver> driver;
  // Picks queued before there is a host, in script order; an empty path stands for a cancelled
  // picker.
  std::vector<std::string> pendingPicks;
  ScriptResult result;
};

// A step's handler gets the rest of its line; it returns "" when the step
// ran, otherwise why it failed.
using Handler = std::string (*)(Run&, const std::string& rest);

// `ok` is the result of a driver call made in the argument list, so the action has finished by the
// time lastError() is read.
std::string driven(Run& run, bool ok) { return ok ? "" : run.driver->lastError(); }

constexpr int kMaxWindowSide = 8192;
constexpr int kMaxDpi = 1000;

// Nothing is stored until all the numbers have passed, so a refused size leaves the options as
// they were.
std::string stepSize(Run& run, const std::string& rest) {
  std::istringstream args(rest);
  int width = 0, height = 0;
  if (!(args >> width >> height)) return "size W H [DPI]";
  // A window no GL surface can have, or a density of zero (every DP size
  // would be 0) or of thousands (a launch of seconds), is not a screen.
  if (width < 1 || height < 1 || width > kMaxWindowSide || height > kMaxWindowSide)
    return "size: W and H are from 1 to " + std::to_string(kMaxWindowSide);
  int dpi;
  // Without a readable third number the density set earlier stays.
  if (args >> dpi) {
    if (dpi < 1 || dpi > kMaxDpi) return "size: DPI is from 1 to " + std::to_string(kMaxDpi);
    run.options.dpi = dpi;
  }
  run.options.width = width;
  run.options.height = height;
  return "";
}

std::string stepLocale(Run& run, const std::string& rest) {
  std::istringstream args(rest);
  // Cleared first because reading past the end of the text leaves a string untouched: without
  // this, "locale fr CA" followed by "locale de" would keep CA.
  run.options.language.clear();
  run.options.region.clear();
  args >> run.options.language >> run.options.region;
  return "";
}

// `into` is the field of run.options to fill; `step` only names the step in the usage message.
std::string stepDir(Run& run, const std::string& rest, const char* step, std::string& into) {
  std::string dir = pathArgument(rest);
  if (dir.empty()) return std::string(step) + " DIR";
  into = resolve(run.baseDir, dir);
  return "";
}
std::string stepSaveDir(Run& run, const std::string& rest) { return stepDir(run, rest, "savedir", run.options.saveDir); }
std::string stepDataDir(Run& run, const std::string& rest) { return stepDir(run, rest, "datadir", run.options.dataDir); }

std::string stepSet(Run& run, const std::string& rest) {
  std::istringstream args(rest);
  std::string key, value;
  args >> key;
  // The value is the rest of the line, so it may contain spaces; a key alone gets an empty value.
  std::getline(args >> std::ws, value);
  // Appended, so it comes after the warm-up setting that HeadlessHost puts at the front of the
  // list. The host gets a copy of the options at launch, and a later set changes only run.options.
  run.options.settings.emplace_back(key, value);
  return "";
}

void queuePick(Run& run, const std::string& path) {
  // Picks are answered in the order they were queued, one each time the picker opens, whichever
  // side of the launch they were given on.
  if (run.host) path.empty() ? run.host->answerPickerWithNothing() : run.host->answerPickerWith(path);
  else run.pendingPicks.push_back(path);
}

std::string stepPick(Run& run, const std::string& rest) {
  std::string path = pathArgument(rest);
  if (path.empty()) return "pick PATH";
  queuePick(run, resolve(run.baseDir, path));
  return "";
}

std::string stepPickNothing(Run& run, const std::string&) {
  queuePick(run, "");
  return "";
}

std::string stepLaunch(Run& run, const std::string&) {
  // A script has one session; a second launch is an error rather than a restart.
  if (run.host) return "already launched";
  run.host = std::make_unique<HeadlessHost>(run.options);
  // The host must exist by now: without it queuePick would push back onto the very vector this
  // loop walks. The picks are handed over before launch() so that they are ready for the first
  // picker.
  for (const auto& p : run.pendingPicks) queuePick(run, p);
  if (!run.host->launch()) return "the application could not start (no GL context)";
  run.driver = std::make_unique<EditorDriver>(*run.host);
  // The 20 seconds are virtual time, counted in frames, so a slow machine doesn't use them up
  // sooner.
  return driven(run, run.driver->waitForEditor(20));
}

std::string stepEcho(Run&, const std::string& rest) {
  std::fprintf(results(), "%s\n", rest.c_str());
  return "";
}

std::string stepWait(Run& run, const std::string& rest) {
  double s = 0;
  // A missing number leaves 0, which runs no frames; "wait 0.5" runs 30.
  std::istringstream(rest) >> s;
  run.host->wait(s);
  return "";
}

std::string stepFrames(Run& run, const std::string& rest) {
  int k = 0;
  std::istringstream(rest) >> k;
  run.host->frames(k);
  return "";
}

std::string stepTap(Run& run, const std::string& rest) {
  float x, y;
  if (!(std::istringstream(rest) >> x >> y)) return "tap X Y";
  run.host->tap({x, y});
  return "";
}

std::string stepDrag(Run& run, const std::string& rest) {
  std::istringstream args(rest);
  float x1, y1, x2, y2;
  double s = 0.3;
  if (!(args >> x1 >> y1 >> x2 >> y2)) return "drag X1 Y1 X2 Y2 [SECONDS]";
  // SECONDS is optional: at the end of the text nothing is stored and s keeps 0.3. That makes 18
  // moves of one frame each, plus a frame after the touch goes down and one after it lifts.
  args >> s;
  run.host->drag({x1, y1}, {x2, y2}, s);
  return "";
}

std::string stepPinch(Run& run, const std::string& rest) {
  std::istringstream args(rest);
  float x, y, d1, d2;
  double s = 0.3;
  if (!(args >> x >> y >> d1 >> d2)) return "pinch X Y FROM TO [SECONDS]";
  args >> s;
  // d1 and d2 are distances between the fingers, each standing half of it from x: "pinch 270 480
  // 100 300" starts at x 220 and 320 and ends at 120 and 420.
  run.host->pinch({x, y}, d1, d2, s);
  return "";
}

std::string stepButton(Run& run, const std::string& rest, bool hold) {
  std::istringstream args(rest);
  std::string name;
  args >> name;
  int tag = EditorDriver::buttonTag(name);
  if (tag < 0) return "unknown button " + name;
  double s = 0;
  // Read for hold only; a hold without SECONDS lasts 0.
  if (hold) args >> s;
  return driven(run, hold ? run.driver->holdButton(tag, s) : run.driver->pressButton(tag));
}
std::string stepPress(Run& run, const std::string& rest) { return stepButton(run, rest, false); }
std::string stepHold(Run& run, const std::string& rest) { return stepButton(run, rest, true); }

// The handle name of an item of the catalogue ("idFillLight"); identifiers
// such as "idRadius" repeat across sets, handles do not.
const char* handleName(const FixItems::Item* item) {
  // h.item points to the variable that holds the item, so the comparison uses the item it refers
  // to at the time of the call.
  for (const ItemHandle& h : kItemHandles)
    if (*h.item == item) return h.name;
  return "?";
}

// "the set idExposure shows 3 idExposure, 4 idGamma, ...": the slots a
// script can drag now.
std::string slotsShown() {
  // Any of the three may be absent, for example before the editor scene is up, and this text is
  // built while reporting another error, so it has to cope.
  FixItems::Set* set = fixScene && fixScene->processImage ? fixScene->processImage->selectedSet : nullptr;
  if (!set) return "no set is shown";
  std::string out = "the set " + set->id + " shows";
  const int n = int(set->items.size());
  // Sets fill the slots from the bottom: of 7 slots, a set of 4 takes 3 to 6, so its first item is
  // at 7 - 4 + 0 = 3.
  for (int i = 0; i < n && i < FixScene::kSliderCount; ++i)
    out += std::string(i ? ", " : " ") + std::to_string(FixScene::kSliderCount - n + i) + " " +
           handleName(set->items[size_t(i)]);
  return out;
}

std::string stepSlider(Run& run, const std::string& rest) {
  int slot, percent;
  if (!(std::istringstream(rest) >> slot >> percent)) return "slider SLOT PERCENT";
  if (slot < 0 || slot >= FixScene::kSliderCount)
    return "slider " + std::to_string(slot) + ": the slots are 0 (top) to " +
           std::to_string(FixScene::kSliderCount - 1) + " (bottom); " + slotsShown();
  // A slot can be in range and still be empty for the current set, so a failed drag also tells
  // which slots are in use.
  if (run.driver->dragSlider(slot, percent)) return "";
  return run.driver->lastError() + "; " + slotsShown();
}

std::string stepMenu(Run& run, const std::string& rest) {
  std::string id;
  std::istringstream(rest) >> id;
  return driven(run, run.driver->tapMenuSet(id));
}

std::string stepHistory(Run& run, const std::string& rest) {
  // Without a number, entry 0 is tapped.
  int k = 0;
  std::istringstream(rest) >> k;
  return driven(run, run.driver->tapHistoryEntry(k));
}

std::string stepDialog(Run& run, const std::string& rest) {
  int k = 0;
  std::istringstream(rest) >> k;
  return driven(run, run.driver->tapDialogButton(k));
}

std::string stepDeliver(Run& run, const std::string& rest) {
  std::string path = pathArgument(rest);
  if (path.empty()) return "deliver PATH";
  // Goes straight to the host, past the queued picks, which stay for the next time the picker
  // opens.
  run.host->deliverPhotoFile(resolve(run.baseDir, path));
  return "";
}

std::string stepBackground(Run& run, const std::string&) {
  run.host->enterBackground();
  return "";
}
std::string stepForeground(Run& run, const std::string&) {
  run.host->enterForeground();
  return "";
}
std::string stepLoseContext(Run& run, const std::string&) {
  run.host->loseContext();
  return "";
}

std::string stepResize(Run& run, const std::string& rest) {
  int w, h;
  if (!(std::istringstream(rest) >> w >> h)) return "resize W H";
  run.host->resize(w, h);
  return "";
}

std::string stepWaitSave(Run& run, const std::string& rest) {
  double s = 30;
  std::istringstream(rest) >> s;
  // waitForSave is also true for a save that completed by failing, so the step asks separately
  // whether a photo was written.
  if (!run.driver->waitForSave(s) || !run.driver->lastSaveWrotePhoto()) return run.driver->lastError();
  return "";
}

std::string stepScreenshot(Run& run, const std::string& rest) {
  std::string path = pathArgument(rest);
  if (path.empty()) return "screenshot PATH";
  path = resolve(run.baseDir, path);
  // A frame is run and drawn first, so the picture includes what earlier steps changed; this also
  // moves the virtual clock by 1/60 s.
  run.host->frames(1);
  if (!run.host->screenshot(path)) return "could not write " + path;
  run.result.screenshots.push_back(path);
  std::fprintf(results(), "screenshot: %s\n", path.c_str());
  return "";
}

std::string stepWritePreset(Run& run, const std::string& rest) {
  std::string path = pathArgument(rest);
  if (path.empty()) return "write-preset FILE";
  path = resolve(run.baseDir, path);
  std::string error;
  if (!writePreset(path, error)) return error;
  std::printf("preset: %s\n", path.c_str());
  return "";
}

// When a step may run: the window's set-up only before the launch, the
// user's actions only after it.
enum class When { BeforeLaunch, Any, AfterLaunch };

// Handlers use run.host and run.driver without checking them, so a step that touches either must
// be AfterLaunch unless it tests for the host itself, as queuePick does.
struct Step {
  const char* name;
  // "" when the step takes none, never null: printScriptSteps reads its first character.
  const char* arguments;
  When when;
  Handler handler;
  const char* help;
};

// Every step of a script. Adding a step is one line here.
constexpr Step kSteps[] = {
    {"size", "W H [DPI]", When::BeforeLaunch, stepSize, "window in pixels and its density"},
    {"locale", "LANGUAGE [REGION]", When::BeforeLaunch, stepLocale, "language and region codes"},
    {"savedir", "DIR", When::BeforeLaunch, stepSaveDir, "where saves go"},
    {"datadir", "DIR", When::BeforeLaunch, stepDataDir, "where settings live"},
    {"set", "KEY VALUE", When::Any, stepSet, "a configuration override (read at launch)"},
    {"pick", "PATH", When::Any, stepPick, "what the picker answers the next time it opens"},
    {"pick-nothing", "", When::Any, stepPickNothing, "the next picker is cancelled"},
    {"launch", "", When::Any, stepLaunch, "starts the application: splash, then the editor"},
    {"echo", "TEXT", When::Any, stepEcho, "prints TEXT"},
    {"wait", "SECONDS", When::AfterLaunch, stepWait, "lets time pass"},
    {"frames", "N", When::AfterLaunch, stepFrames, "lets N frames pass"},
    {"tap", "X Y", When::AfterLaunch, stepTap, "a tap at pixel (X, Y), origin top-left"},
    {"drag", "X1 Y1 X2 Y2 [S]", When::AfterLaunch, stepDrag, "a one-finger drag over S seconds (default 0.3)"},
    {"pinch", "X Y FROM TO [S]", When::AfterLaunch, stepPinch, "two fingers around (X, Y), FROM to TO pixels apart"},
    {"press", "BUTTON", When::AfterLaunch, stepPress, "open save effects compare zoomin zoomout history info"},
    {"hold", "BUTTON SECONDS", When::AfterLaunch, stepHold, "touch down on a button, wait, lift"},
    {"slider", "SLOT PERCENT", When::AfterLaunch, stepSlider, "drags slider SLOT (0 top .. 6 bottom, see below) to PERCENT"},
    {"menu", "SET", When::AfterLaunch, stepMenu, "taps a set in the open menu (idExposure, idSharpen ...)"},
    {"history", "N", When::AfterLaunch, stepHistory, "taps entry N of the history"},
    {"dialog", "N", When::AfterLaunch, stepDialog, "taps button N of the dialog"},
    {"deliver", "PATH", When::AfterLaunch, stepDeliver, "the host delivers a photo on its own"},
    {"background", "", When::AfterLaunch, stepBackground, "the app goes to the background"},
    {"foreground", "", When::AfterLaunch, stepForeground, "the app comes back"},
    {"lose-context", "", When::AfterLaunch, stepLoseContext, "the GL context is lost"},
    {"resize", "W H", When::AfterLaunch, stepResize, "the window changes size"},
    {"wait-save", "[SECONDS]", When::AfterLaunch, stepWaitSave, "waits until a save has written a photo"},
    {"screenshot", "PATH", When::AfterLaunch, stepScreenshot, "writes the current frame as PNG"},
    {"write-preset", "FILE", When::AfterLaunch, stepWritePreset, "writes the editor's adjustments as a preset"},
};

const Step* findStep(const std::string& name) {
  // Names must match exactly, including case. The pointer returned is into the constant table, so
  // it stays valid.
  for (const Step& s : kSteps)
    if (name == s.name) return &s;
  return nullptr;
}

// Why `step` cannot run now, or "" when it can.
std::string refusal(const Step& step, bool launched) {
  if (step.when == When::BeforeLaunch && launched) return std::string(step.name) + " must come before launch";
  if (step.when == When::AfterLaunch && !launched) return "'" + std::string(step.name) + "' needs 'launch' first";
  return "";
}

}  // namespace

ScriptResult runScript(const std::vector<std::string>& lines, const std::string& baseDir, HostOptions options) {
  Run run;
  run.baseDir = baseDir;
  run.options = std::move(options);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::istringstream in(withoutComment(lines[n]));
    std::string name, rest;
    // Blank lines and lines with only a comment are skipped but still counted, so the reported
    // number matches the caller's list.
    if (!(in >> name)) continue;
    // "slider 3 72" gives the name "slider" and the rest "3 72"; a step without arguments gets "".
    std::getline(in >> std::ws, rest);
    const Step* step = findStep(name);
    std::string error = step ? refusal(*step, run.host != nullptr) : "unknown step '" + name + "'";
    // An unknown name has already set the error, so `step` is not null here.
    if (error.empty()) error = step->handler(run, rest);
    if (!error.empty()) {
      run.result.ok = false;
      // Counted from 1, as lines are in an editor.
      run.result.line = int(n + 1);
      run.result.error = error;
      // Screenshots taken so far stay in the result, while savedPhotos is not filled in. The host
      // is stopped by its destructor when `run` goes out of scope.
      return run.result;
    }
  }
  if (run.host) {
    // Has to come before galleryPaths(), or a save still under way at the last step would be
    // missing from the list. The host's destructor calls stop() again afterwards.
    run.host->stop();  // saves still running finish first
    run.result.savedPhotos = run.host->galleryPaths();
  }
  return run.result;
}

void printScriptSteps(FILE* to) {
  for (const Step& s : kSteps) {
    // The space is added only when there are arguments. A usage longer than 28 characters is
    // printed whole and just pushes its help text to the right.
    std::string usage = std::string(s.name) + (*s.arguments ? " " : "") + s.arguments;
    std::fprintf(to, "  %-28s %s\n", usage.c_str(), s.help);
  }
  // The slots each set fills, from the catalogue and the set that shows
  // details too (createMenu): a set of N sliders shows them on the bottom N,
  // in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> sets;
// Groups don't matter for the slots, so they expand to nothing.
#define SCRIPT_GROUP(id)
#define SCRIPT_SET(id) sets.push_back({id, {}});
// Adds to the set opened last, which relies on the catalogue naming a set before its items.
// #handle turns the handle's identifier into the text that handleName and presets use.
#define SCRIPT_ITEM(handle, id, defaultValue, steps, kind) sets.back().second.push_back(#handle);
  ORVELLA_CATALOGUE(SCRIPT_GROUP, SCRIPT_SET, SCRIPT_ITEM)
#undef SCRIPT_GROUP
#undef SCRIPT_SET
#undef SCRIPT_ITEM
  for (auto& [set, items] : sets)
    if (set == kSetAlsoShowingDetails) items.push_back("idDetails");
  std::fprintf(to, "Slider slots of each set (menu SET shows it; the editor starts on %s):\n",
               sets.front().first.c_str());
  // The same numbering as slotsShown: the last item of a set lands on the bottom slot, so an
  // appended idDetails is slot 6 and moves the set's other items up by one.
  for (const auto& [set, items] : sets) {
    std::string line = "  " + set + ":";
    const int n = int(items.size());
    for (int i = 0; i < n; ++i)
      line += std::string(i ? ", " : " ") + std::to_string(FixScene::kSliderCount - n + i) + " " + items[size_t(i)];
    std::fprintf(to, "%s\n", line.c_str());
  }
}
