// The desktop host in a real SDL window (only under a display, with
// ORVELLA_WINDOW_TEST=1; CTest runs it under Xvfb): its keys reach the
// editor through the key table, Escape never quits, closing with unsaved
// edits asks first, the title carries the unsaved mark, a double-click on
// the photo toggles fit and 100 %, F11 goes full screen and back, F10 (a
// lost context) keeps the unsaved mark, and the window's size is kept for
// the next start. One window for the whole walk: opening it is the slow
// part.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "bridge/os_support.h"
#include "engine/image.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "gpu/process_image.h"
#include "hosts/desktop/desktop_host.h"
#include "hosts/desktop/key_table.h"
#include "i18n/language_store.h"
#include "widgets/kvt_toast.h"
#include "model/catalogue.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "zoom/pinch_zoom.h"

namespace {

void pushKey(SDL_Keycode key, Uint16 mods = KMOD_NONE, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mods;
  SDL_PushEvent(&e);
}

void pushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

void steps(DesktopHost& host, int n) {
  for (int i = 0; i < n; ++i) host.step();
}

// The fill-light slider (the lights' first item, slot 3) released at `percent`.
void release(int percent) {
  fixScene->sliders[3]->setPercent(percent);
  fixScene->sliderAction(fixScene->sliders[3], eng::ui::SliderEvent::Released);
}

TEST(DesktopKeyTable, RowsMatchTheirModifiersAndTheHelpListsEveryKey) {
  struct Row {
    SDL_Keycode key;
    Uint16 mods;
    bool found;
    DesktopAction action;
  } rows[] = {
      {SDLK_z, KMOD_LCTRL, true, DesktopAction::Undo},
      {SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, true, DesktopAction::Redo},
      {SDLK_y, KMOD_RCTRL, true, DesktopAction::Redo},
      {SDLK_z, KMOD_NONE, false, DesktopAction::Undo},
      {SDLK_EQUALS, KMOD_LSHIFT, true, DesktopAction::ZoomIn},  // "+" on a US keyboard
      {SDLK_KP_MINUS, KMOD_NONE, true, DesktopAction::ZoomOut},
      {SDLK_0, KMOD_LCTRL, false, DesktopAction::ZoomFit},
      {SDLK_s, KMOD_LCTRL | KMOD_LALT, false, DesktopAction::Save},
      {SDLK_ESCAPE, KMOD_NONE, true, DesktopAction::Back},
      {SDLK_q, KMOD_LCTRL, true, DesktopAction::Quit},
  };
  for (const Row& r : rows) {
    const KeyBinding* b = findKeyBinding(r.key, r.mods);
    EXPECT_EQ(b != nullptr, r.found) << SDL_GetKeyName(r.key) << " mods " << r.mods;
    if (b && r.found) {
      EXPECT_EQ(b->action, r.action) << SDL_GetKeyName(r.key);
    }
  }
  // The key column of every line ("  Ctrl+Shift+Z, Ctrl+Y   redo").
  auto listed = [](const std::string& text) {
    std::set<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("  ", 0) != 0) continue;
      std::string keys = line.substr(2, line.find("  ", 2) - 2);
      for (size_t at = 0; at <= keys.size();) {
        size_t comma = keys.find(", ", at);
        names.insert(keys.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
      }
    }
    return names;
  };
  std::string user = keysHelpText(false, true), all = keysHelpText(true, true);
  std::set<std::string> userKeys = listed(user), allKeys = listed(all);
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const KeyBinding& b = kKeyBindings[i];
    if (!*b.keyName) continue;
    EXPECT_TRUE(allKeys.count(b.keyName)) << b.keyName;
    EXPECT_EQ(userKeys.count(b.keyName) == 1, !b.developer) << b.keyName;
  }
  EXPECT_NE(user.find("Ctrl+Shift+Z, Ctrl+Y"), std::string::npos) << "aliases share their action's line";
  EXPECT_NE(all.find("Developer keys:"), std::string::npos);
}

TEST(DesktopWindow, KeysEscapeAndClosingWithUnsavedEdits) {
  const char* on = std::getenv("ORVELLA_WINDOW_TEST");
  if (!on || std::string(on) != "1") GTEST_SKIP() << "set ORVELLA_WINDOW_TEST=1 under a display";
  ASSERT_TRUE(eng::hasDisplay());
  eng::test::useTestAssets();
  HostOptions options;
  options.width = 540;
  options.height = 960;
  options.dpi = 240;
  options.dataDir = eng::test::freshDir("window-data");
  options.saveDir = eng::test::freshDir("window-pictures");
  options.language = "en";
  options.region = "US";
  // No background warm-up: closing joins its worker, which may be inside a
  // long first compile (worker contexts from a window: tests/engine).
  options.settings.push_back({"gpu.background_warm_up", "0"});
  {
    DesktopHost host(options, true);
    ASSERT_TRUE(host.open(""));
    for (int i = 0; i < 60 * 20 && !(fixScene && FixScene::sceneLoaded && kvt_wait_obj); ++i) host.step();
    ASSERT_NE(fixScene, nullptr) << "the editor did not come up";
    steps(host, 30);
    ProcessImage* engine = ProcessImage::instance();
    engine->selectedSet = engine->fixItems->sets[0];
    fixScene->showSliders(true);
    steps(host, 15);
    EXPECT_EQ(host.title(), "Orvella");

    // Escape with nothing open does nothing; with the about dialog open it
    // closes the dialog and the window stays.
    pushKey(SDLK_ESCAPE);
    steps(host, 2);
    EXPECT_FALSE(host.closeRequested());
    ASSERT_TRUE(editor::pressButton(FixScene::kTagInfo));
    steps(host, 20);
    ASSERT_TRUE(dialog->shown);
    pushKey(SDLK_ESCAPE);
    steps(host, 20);
    EXPECT_FALSE(dialog->shown);
    EXPECT_FALSE(host.closeRequested());

    // A dropped photo names the window.
    // Larger than the window, so that 100 % is not the fit.
    eng::Image img = eng::test::makeImage(1600, 1200, 3, [](int x, int y, uint8_t* px) {
      px[0] = uint8_t(x);
      px[1] = uint8_t(y);
      px[2] = 90;
    });
    std::string photo = eng::test::freshDir("window-photos") + "beach.jpg";
    ASSERT_TRUE(img.saveToFile(photo, true, 92));
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(photo.c_str());
    SDL_PushEvent(&drop);
    for (int i = 0; i < 600 && (!os.loadedImage || os.loadedImage->width() != 1600 || kvt_wait_obj->shown); ++i)
      host.step();
    steps(host, 10);
    EXPECT_EQ(host.title(), "beach.jpg \u2014 Orvella");

    // No share target: the URI goes to the clipboard, and a toast says so;
    // without xdg-open a link says that instead of doing nothing.
    host.shareImage("file:///tmp/shared.jpg");
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "file:///tmp/shared.jpg");
    SDL_free(clip);
    ASSERT_NE(toast->label, nullptr);
    EXPECT_EQ(toast->label->string(), _("idUriCopied"));
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", eng::test::freshDir("window-empty-path").c_str(), 1);
    host.gotoURL("https://kivent.example/");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(toast->label->string(), _("idNoOpener"));
    steps(host, 10);

    // An edit marks the title; Ctrl+Z takes it back, Ctrl+Shift+Z makes it again.
    release(70);
    steps(host, 10);
    EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
    EXPECT_EQ(host.title(), "\u2022 beach.jpg \u2014 Orvella");
    pushKey(SDLK_z, KMOD_LCTRL);
    steps(host, 10);
    EXPECT_FLOAT_EQ(idFillLight->value, idFillLight->defaultValue);
    EXPECT_EQ(host.title(), "beach.jpg \u2014 Orvella");
    pushKey(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    steps(host, 10);
    EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
    // F10 loses the GL context: the editor is rebuilt and the edit is still
    // unsaved, in the title too.
    pushKey(SDLK_F10);
    for (int i = 0; i < 600 && (host.restarts() == 0 || !fixScene || !kvt_wait_obj || kvt_wait_obj->shown); ++i)
      host.step();
    steps(host, 30);
    ASSERT_EQ(host.restarts(), 1);
    ASSERT_NE(fixScene, nullptr);
    EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
    EXPECT_EQ(host.title(), "\u2022 beach.jpg \u2014 Orvella");
    fixScene->showSliders(true);
    steps(host, 15);

    // The onboarding picture starts a step in: "0" fits, "+" (Shift+"=")
    // zooms in a step, "-" out again.
    ZoomPanState& zoom = mPinchZoomListener->control.state;
    pushKey(SDLK_0);
    steps(host, 3);
    EXPECT_FLOAT_EQ(zoom.zoom, 1.0f);
    pushKey(SDLK_EQUALS, KMOD_LSHIFT);
    steps(host, 3);
    EXPECT_NEAR(zoom.zoom, 1.2f, 1e-4);
    pushKey(SDLK_MINUS);
    steps(host, 3);
    EXPECT_NEAR(zoom.zoom, 1.0f, 1e-4);

    // A double-click on the photo toggles fit and 100 % (one photo pixel on
    // one screen pixel); over the bar it does nothing.
    auto doubleClick = [](int x, int y) {
      for (Uint8 clicks : {Uint8(1), Uint8(2)}) {
        for (bool down : {true, false}) {
          SDL_Event e{};
          e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
          e.button.button = SDL_BUTTON_LEFT;
          e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
          e.button.clicks = clicks;
          e.button.x = x;
          e.button.y = y;
          e.button.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
          SDL_PushEvent(&e);
        }
      }
    };
    steps(host, 10);
    ASSERT_FLOAT_EQ(zoom.zoom, 1.0f);
    doubleClick(270, 200);
    steps(host, 3);
    EXPECT_GT(zoom.zoom, 1.5f);
    EXPECT_NEAR(zoom.zoom * mPinchZoomListener->baseScaleX, 1.0f, 1e-4) << "not 100 %";
    doubleClick(270, 200);
    steps(host, 3);
    EXPECT_FLOAT_EQ(zoom.zoom, 1.0f);
    doubleClick(270, 940);  // the bar
    steps(host, 3);
    EXPECT_FLOAT_EQ(zoom.zoom, 1.0f);

    // F11: full screen over the whole display, the layout following; F11
    // again: the window as it was.
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(win), &display), 0);
    auto windowSize = [win] {
      int w = 0, h = 0;
      SDL_GetWindowSize(win, &w, &h);
      return std::make_pair(w, h);
    };
    ASSERT_EQ(windowSize(), std::make_pair(540, 960));
    pushKey(SDLK_F11);
    for (int i = 0; i < 120 && windowSize() != std::make_pair(display.w, display.h); ++i) host.step();
    steps(host, 5);
    EXPECT_TRUE(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(windowSize(), std::make_pair(display.w, display.h));
    EXPECT_FLOAT_EQ(eng::Stage::instance().windowSize().width, float(display.w)) << "the layout kept the old size";
    EXPECT_FLOAT_EQ(fixScene->bottomBarBackground->contentSize().width, float(display.w));
    pushKey(SDLK_F11);
    for (int i = 0; i < 120 && windowSize() != std::make_pair(540, 960); ++i) host.step();
    steps(host, 5);
    EXPECT_FALSE(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(windowSize(), std::make_pair(540, 960));
    EXPECT_FLOAT_EQ(eng::Stage::instance().windowSize().width, 540.0f);
    EXPECT_FLOAT_EQ(fixScene->bottomBarBackground->contentSize().width, 540.0f);

    // Closing the window with the edit unsaved asks; Escape is Cancel.
    pushQuit();
    steps(host, 20);
    EXPECT_FALSE(host.closeRequested());
    ASSERT_TRUE(dialog->shown);
    ASSERT_EQ(dialog->buttons.size(), 3u);
    host.surface()->screenshot(eng::test::outputPath("window_close_question_540x960.png"));
    pushKey(SDLK_ESCAPE);
    steps(host, 20);
    EXPECT_FALSE(dialog->shown);
    EXPECT_FALSE(host.closeRequested());
    // Ctrl+Q asks the same; Discard closes.
    pushKey(SDLK_q, KMOD_LCTRL);
    steps(host, 20);
    ASSERT_TRUE(dialog->shown);
    dialog->onButton(1);
    EXPECT_TRUE(host.closeRequested());

    // The size the window had is kept for the next start.
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 600, 900);
    steps(host, 5);
    host.close();
  }
  FixScene::offerShowInFolder = false;
  FixScene::keysHelp.clear();
  std::ifstream in(options.dataDir + "window-size");
  int w = 0, h = 0;
  ASSERT_TRUE(in >> w >> h) << "no window-size in the data directory";
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 900);
}

}  // namespace
