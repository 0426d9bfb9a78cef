#include "hosts/desktop/key_table.h"

#include <SDL2/SDL_keyboard.h>

#include <vector>

using A = DesktopAction;
using M = KeyMods;

const KeyBinding kKeyBindings[] = {
    {SDLK_o, M::Ctrl, A::Open, "Ctrl+O", "open a photo", false},
    {SDLK_s, M::Ctrl, A::Save, "Ctrl+S", "save", false},
    {SDLK_z, M::Ctrl, A::Undo, "Ctrl+Z", "undo the last adjustment", false},
    {SDLK_z, M::CtrlShift, A::Redo, "Ctrl+Shift+Z", "redo", false},
    {SDLK_y, M::Ctrl, A::Redo, "Ctrl+Y", "", false},
    {SDLK_SPACE, M::Plain, A::Compare, "Space", "hold to compare with the original", false},
    {SDLK_BACKSLASH, M::Plain, A::Compare, "\\", "", false},
    {SDLK_PLUS, M::Plain, A::ZoomIn, "+", "zoom in around the centre", false},
    {SDLK_EQUALS, M::Plain, A::ZoomIn, "", "", false},
    {SDLK_KP_PLUS, M::Plain, A::ZoomIn, "", "", false},
    {SDLK_MINUS, M::Plain, A::ZoomOut, "-", "zoom out around the centre", false},
    {SDLK_KP_MINUS, M::Plain, A::ZoomOut, "", "", false},
    {SDLK_0, M::Plain, A::ZoomFit, "0", "fit the photo", false},
    {SDLK_KP_0, M::Plain, A::ZoomFit, "", "", false},
    {SDLK_1, M::Plain, A::ZoomActual, "1", "100 % (one photo pixel per screen pixel)", false},
    {SDLK_KP_1, M::Plain, A::ZoomActual, "", "", false},
    {SDLK_F11, M::Plain, A::FullScreen, "F11", "full screen", false},
    {SDLK_e, M::Ctrl, A::WritePreset, "Ctrl+E", "write the adjustments as a preset (data folder)", false},
    {SDLK_ESCAPE, M::Plain, A::Back, "Esc", "close the open list or dialog", false},
    {SDLK_q, M::Ctrl, A::Quit, "Ctrl+Q", "close the window (asks about unsaved edits)", false},
    {SDLK_F9, M::Plain, A::Background, "F9", "go to the background and back", true},
    {SDLK_F10, M::Plain, A::LoseContext, "F10", "lose the GL context and come back", true},
};
const int kKeyBindingCount = int(sizeof kKeyBindings / sizeof kKeyBindings[0]);

namespace {

const char* const kMouseHelp[][2] = {
    {"left button", "a finger: tap, drag a slider, pan the photo"},
    {"wheel", "zoom the photo around the pointer; scroll an open list"},
    {"double-click", "on the photo: fit or 100 %"},
    {"right drag", "pinch around where it was pressed"},
    {"drop a file", "open that photo"},
};

bool modsMatch(KeyMods want, Uint16 m) {
  bool ctrl = m & KMOD_CTRL, shift = m & KMOD_SHIFT, alt = m & KMOD_ALT;
  if (alt) return false;
  switch (want) {
    case KeyMods::Plain: return !ctrl;
    case KeyMods::Ctrl: return ctrl && !shift;
    case KeyMods::CtrlShift: return ctrl && shift;
  }
  return false;
}

void addLine(std::string& out, const std::string& keys, const std::string& help, bool pad) {
  std::string k = keys;
  if (pad) {
    // Key names are ASCII: byte counts are columns. Two spaces at least
    // keep a long key list apart from its text.
    k.append(k.size() < 18 ? 20 - k.size() : 2, ' ');
    out += "  " + k + help + "\n";
  } else {
    out += k + " \u2013 " + help + "\n";
  }
}

std::string lines(bool developer, bool pad) {
  std::string out, keys, help;
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const KeyBinding& b = kKeyBindings[i];
    if (b.developer != developer) continue;
    if (*b.help) {
      if (!keys.empty()) addLine(out, keys, help, pad);
      keys = b.keyName;
      help = b.help;
    } else if (*b.keyName) {
      keys += std::string(", ") + b.keyName;
    }
  }
  if (!keys.empty()) addLine(out, keys, help, pad);
  return out;
}

}  // namespace

const KeyBinding* findKeyBinding(SDL_Keycode key, Uint16 sdlMods) {
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const KeyBinding& b = kKeyBindings[i];
    if (b.key == key && modsMatch(b.mods, sdlMods)) return &b;
  }
  return nullptr;
}

std::string keysHelpText(bool developer, bool pad) {
  std::string out = lines(false, pad);
  for (const auto& m : kMouseHelp) addLine(out, m[0], m[1], pad);
  if (developer) {
    out += "Developer keys:\n";
    out += lines(true, pad);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (pad) return out;
  // Unpadded (the about dialog, where height is short): short entries
  // share a line, " · " between them.
  std::string joined, line;
  size_t at = 0;
  while (at <= out.size()) {
    size_t end = out.find('\n', at);
    std::string entry = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.size() + entry.size() + 5 > 80) {
      joined += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : "  \u00b7  ") + entry;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return joined + line;
}
