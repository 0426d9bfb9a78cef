#include "hosts/headless/script.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "bridge/os_support.h"
#include "engine/files.h"
#include "hosts/headless/editor_driver.h"
#include "hosts/headless/headless_host.h"

namespace {

// A path of a step: relative ones are taken from the script's folder (or,
// for steps given without a script, the working directory); never looked
// up among the bundled assets.
std::string resolve(const std::string& base, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string dir = eng::files::userPath(base.empty() ? "." : base);
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

// '#' starts a comment at the start of a line or after a space, so a path
// such as "photo#2.jpg" stays whole.
std::string withoutComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// A path argument is the rest of the line, so names with spaces work.
std::string pathArgument(const std::string& rest) {
  size_t end = rest.find_last_not_of(" \t\r");
  return end == std::string::npos ? "" : rest.substr(0, end + 1);
}

}  // namespace

ScriptResult runScript(const std::vector<std::string>& lines, const std::string& baseDir, HostOptions options) {
  ScriptResult result;
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<EditorDriver> driver;
  std::vector<std::string> pendingPicks;
  auto fail = [&](int line, const std::string& why) {
    result.ok = false;
    result.line = line;
    result.error = why;
    return result;
  };

  for (size_t n = 0; n < lines.size(); ++n) {
    int lineNo = int(n + 1);
    std::string line = withoutComment(lines[n]);
    std::istringstream in(line);
    std::string step;
    if (!(in >> step)) continue;
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::istringstream args(rest);
    bool launched = host != nullptr;
    auto needHost = [&]() { return launched; };
    static const char* const kSteps[] = {"size", "locale", "savedir", "datadir", "set", "pick", "pick-nothing",
                                         "launch", "echo", "wait", "frames", "tap", "drag", "pinch", "press",
                                         "hold", "slider", "menu", "history", "dialog", "deliver", "background",
                                         "foreground", "lose-context", "resize", "wait-save", "screenshot"};
    bool known = false;
    for (const char* k : kSteps) known = known || step == k;
    if (!known) return fail(lineNo, "unknown step '" + step + "'");

    if (step == "size") {
      if (launched) return fail(lineNo, "size must come before launch");
      if (!(args >> options.width >> options.height)) return fail(lineNo, "size W H [DPI]");
      int dpi;
      if (args >> dpi) options.dpi = dpi;
    } else if (step == "locale") {
      if (launched) return fail(lineNo, "locale must come before launch");
      options.language.clear();
      options.region.clear();
      args >> options.language >> options.region;
    } else if (step == "savedir" || step == "datadir") {
      if (launched) return fail(lineNo, step + " must come before launch");
      std::string dir = pathArgument(rest);
      if (dir.empty()) return fail(lineNo, step + " DIR");
      (step == "savedir" ? options.saveDir : options.dataDir) = resolve(baseDir, dir);
    } else if (step == "set") {
      std::string key, value;
      args >> key;
      std::getline(args >> std::ws, value);
      options.settings.emplace_back(key, value);
    } else if (step == "pick" || step == "pick-nothing") {
      std::string path;
      if (step == "pick") {
        path = pathArgument(rest);
        if (path.empty()) return fail(lineNo, "pick PATH");
      }
      path = resolve(baseDir, path);
      if (host) path.empty() ? host->answerPickerWithNothing() : host->answerPickerWith(path);
      else pendingPicks.push_back(path);
    } else if (step == "launch") {
      if (launched) return fail(lineNo, "already launched");
      host = std::make_unique<HeadlessHost>(options);
      for (const auto& p : pendingPicks) p.empty() ? host->answerPickerWithNothing() : host->answerPickerWith(p);
      if (!host->launch()) return fail(lineNo, "the application could not start (no GL context)");
      driver = std::make_unique<EditorDriver>(*host);
      if (!driver->waitForEditor(20)) return fail(lineNo, driver->lastError());
    } else if (step == "echo") {
      std::printf("%s\n", rest.c_str());
    } else if (!needHost()) {
      return fail(lineNo, "'" + step + "' needs 'launch' first");
    } else if (step == "wait") {
      double s = 0;
      args >> s;
      host->wait(s);
    } else if (step == "frames") {
      int k = 0;
      args >> k;
      host->frames(k);
    } else if (step == "tap") {
      float x, y;
      if (!(args >> x >> y)) return fail(lineNo, "tap X Y");
      host->tap({x, y});
    } else if (step == "drag") {
      float x1, y1, x2, y2;
      double s = 0.3;
      if (!(args >> x1 >> y1 >> x2 >> y2)) return fail(lineNo, "drag X1 Y1 X2 Y2 [SECONDS]");
      args >> s;
      host->drag({x1, y1}, {x2, y2}, s);
    } else if (step == "pinch") {
      float x, y, d1, d2;
      double s = 0.3;
      if (!(args >> x >> y >> d1 >> d2)) return fail(lineNo, "pinch X Y FROM TO [SECONDS]");
      args >> s;
      host->pinch({x, y}, d1, d2, s);
    } else if (step == "press" || step == "hold") {
      std::string name;
      args >> name;
      int tag = EditorDriver::buttonTag(name);
      if (tag < 0) return fail(lineNo, "unknown button " + name);
      double s = 0;
      if (step == "hold") args >> s;
      bool ok = step == "press" ? driver->pressButton(tag) : driver->holdButton(tag, s);
      if (!ok) return fail(lineNo, driver->lastError());
    } else if (step == "slider") {
      int slot, percent;
      if (!(args >> slot >> percent)) return fail(lineNo, "slider SLOT PERCENT");
      if (!driver->dragSlider(slot, percent)) return fail(lineNo, driver->lastError());
    } else if (step == "menu") {
      std::string id;
      args >> id;
      if (!driver->tapMenuSet(id)) return fail(lineNo, driver->lastError());
    } else if (step == "history" || step == "dialog") {
      int k = 0;
      args >> k;
      bool ok = step == "history" ? driver->tapHistoryEntry(k) : driver->tapDialogButton(k);
      if (!ok) return fail(lineNo, driver->lastError());
    } else if (step == "deliver") {
      std::string path = pathArgument(rest);
      if (path.empty()) return fail(lineNo, "deliver PATH");
      host->deliverPhotoFile(resolve(baseDir, path));
    } else if (step == "background") {
      host->enterBackground();
    } else if (step == "foreground") {
      host->enterForeground();
    } else if (step == "lose-context") {
      host->loseContext();
    } else if (step == "resize") {
      int w, h;
      if (!(args >> w >> h)) return fail(lineNo, "resize W H");
      host->resize(w, h);
    } else if (step == "wait-save") {
      double s = 30;
      args >> s;
      if (!driver->waitForSave(s) || !driver->lastSaveWrotePhoto()) return fail(lineNo, driver->lastError());
    } else if (step == "screenshot") {
      std::string path = pathArgument(rest);
      if (path.empty()) return fail(lineNo, "screenshot PATH");
      path = resolve(baseDir, path);
      host->frames(1);
      if (!host->screenshot(path)) return fail(lineNo, "could not write " + path);
      result.screenshots.push_back(path);
      std::printf("screenshot: %s\n", path.c_str());
    } else {
      return fail(lineNo, "unknown step '" + step + "'");
    }
  }
  if (host) {
    host->waitUntil([] { return os.activeSaves() == 0; }, 30);
    result.savedPhotos = host->galleryPaths();
  }
  return result;
}
