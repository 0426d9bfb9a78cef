/*
 * Holds the key and mouse tables and answers two questions from them: which action a key press
 * means, and how the help reads. findKeyBinding() scans the rows for the key and its modifiers.
 * The command line's text and the about dialog's entries are built from the same rows, so a new
 * binding shows up in both without further work. Both builders go through the rows in order and
 * gather the keys of neighbouring rows under one text, which makes the row order part of the
 * meaning.
 */
#include "hosts/desktop/key_table.h"

#include <SDL2/SDL_keyboard.h>

#include <vector>

using A = DesktopAction;
using M = KeyMods;
using T = editor::InputText;

// A row with empty help adds its key name to the nearest row above that has help, so moving a row
// can list its key under another action.
const KeyBinding kKeyBindings[] = {
    {SDLK_o, M::Ctrl, A::Open, "Ctrl+O", "open a photo", T::Open, false},
    {SDLK_s, M::Ctrl, A::Save, "Ctrl+S", "save", T::Save, false},
    {SDLK_z, M::Ctrl, A::Undo, "Ctrl+Z", "undo the last adjustment", T::Undo, false},
    {SDLK_z, M::CtrlShift, A::Redo, "Ctrl+Shift+Z", "redo", T::Redo, false},
    {SDLK_y, M::Ctrl, A::Redo, "Ctrl+Y", "", T::None, false},
    {SDLK_SPACE, M::Plain, A::Compare, "Space", "hold to compare with the original", T::Compare, false},
    {SDLK_BACKSLASH, M::Plain, A::Compare, "\\", "", T::None, false},
    {SDLK_PLUS, M::Plain, A::ZoomIn, "+", "zoom in around the centre", T::ZoomIn, false},
    {SDLK_EQUALS, M::Plain, A::ZoomIn, "", "", T::None, false},
    {SDLK_KP_PLUS, M::Plain, A::ZoomIn, "", "", T::None, false},
    {SDLK_MINUS, M::Plain, A::ZoomOut, "-", "zoom out around the centre", T::ZoomOut, false},
    {SDLK_KP_MINUS, M::Plain, A::ZoomOut, "", "", T::None, false},
    {SDLK_0, M::Plain, A::ZoomFit, "0", "fit the photo", T::ZoomFit, false},
    {SDLK_KP_0, M::Plain, A::ZoomFit, "", "", T::None, false},
    {SDLK_1, M::Plain, A::ZoomActual, "1", "100 % (one photo pixel per screen pixel)", T::ZoomActual, false},
    {SDLK_KP_1, M::Plain, A::ZoomActual, "", "", T::None, false},
    {SDLK_F11, M::Plain, A::FullScreen, "F11", "full screen", T::FullScreen, false},
    {SDLK_e, M::Ctrl, A::WritePreset, "Ctrl+E", "write the adjustments as a preset (data folder)", T::WritePreset, false},
    {SDLK_ESCAPE, M::Plain, A::Back, "Esc", "close the open list or dialog", T::Back, false},
    {SDLK_q, M::Ctrl, A::Quit, "Ctrl+Q", "close the window (asks about unsaved edits)", T::Quit, false},
    {SDLK_F9, M::Plain, A::Background, "F9", "go to the background and back", T::None, true},
    {SDLK_F10, M::Plain, A::LoseContext, "F10", "lose the GL context and come back", T::None, true},
};
// The count is taken here, where the array's size is known; the header declares the array without
// one.
const int kKeyBindingCount = int(sizeof kKeyBindings / sizeof kKeyBindings[0]);

namespace {

// `name` and `help` feed the plain text, the two InputText values the about dialog.
const struct {
  const char* name;
  const char* help;
  editor::InputText shownName, shownHelp;
} kMouseHelp[] = {
    {"left button", "a finger: tap, drag a slider, pan the photo", T::LeftButtonName, T::Finger},
    {"wheel", "zoom the photo around the pointer; scroll an open list", T::WheelName, T::Wheel},
    {"double-click", "on the photo: fit or 100 %", T::DoubleClickName, T::DoubleClick},
    {"right drag", "pinch around where it was pressed", T::RightDragName, T::RightDrag},
    {"drop a file", "open that photo", T::DropName, T::Drop},
};

bool modsMatch(KeyMods want, Uint16 m) {
  // Each mask covers the left and the right key. Caps Lock and Num Lock are not looked at, so they
  // do not block a binding.
  bool ctrl = m & KMOD_CTRL, shift = m & KMOD_SHIFT, alt = m & KMOD_ALT;
  if (alt) return false;
  switch (want) {
    // Shift is let through here, while the Ctrl rows tell it apart: that is what separates undo
    // from redo on Z.
    case KeyMods::Plain: return !ctrl;
    case KeyMods::Ctrl: return ctrl && !shift;
    case KeyMods::CtrlShift: return ctrl && shift;
  }
  return false;
}

void addLine(std::string& out, const std::string& keys, const std::string& help, bool pad) {
  std::string k = keys;
  // "Ctrl+O" has 6 characters and gets 14 spaces, which puts its text at column 20 after the
  // indent. Names of 18 characters or more get two.
  if (pad) {
    // Key names are ASCII: byte counts are columns. Two spaces at least
    // keep a long key list apart from its text.
    k.append(k.size() < 18 ? 20 - k.size() : 2, ' ');
    out += "  " + k + help + "\n";
  } else {
    out += k + " \u2013 " + help + "\n";
  }
}

// A line is held back in `keys` and `help` until the next row with help, because the rows between
// may still add names to it.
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
      // Ctrl+Y follows the redo row, so that line reads "Ctrl+Shift+Z, Ctrl+Y". A row with neither
      // text nor name adds nothing.
      keys += std::string(", ") + b.keyName;
    }
  }
  // The last group has no following row to write it out.
  if (!keys.empty()) addLine(out, keys, help, pad);
  return out;
}

}  // namespace

// The pointer leads into the static table, so it stays valid and is not the caller's to free.
const KeyBinding* findKeyBinding(SDL_Keycode key, Uint16 sdlMods) {
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const KeyBinding& b = kKeyBindings[i];
    if (b.key == key && modsMatch(b.mods, sdlMods)) return &b;
  }
  return nullptr;
}

std::string keysHelpText(bool developer, bool pad) {
  std::string out = lines(false, pad);
  for (const auto& m : kMouseHelp) addLine(out, m.name, m.help, pad);
  if (developer) {
    out += "Developer keys:\n";
    out += lines(true, pad);
  }
  // The closing newline is dropped, so the caller decides how the text ends.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<editor::KeyHelp> keysHelpLines() {
  std::vector<editor::KeyHelp> out;
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const KeyBinding& b = kKeyBindings[i];
    if (b.developer) continue;
    // Later names are added straight to the entry already stored. The check for an empty list
    // matters because back() needs an element.
    if (*b.help) out.push_back({b.keyName, editor::InputText::None, b.shown});
    else if (*b.keyName && !out.empty()) out.back().keys += std::string(", ") + b.keyName;
  }
  // Mouse rows leave the key string empty and carry their name as an InputText, so that it can be
  // translated; key names are the same in every language.
  for (const auto& m : kMouseHelp) out.push_back({"", m.shownName, m.shownHelp});
  return out;
}
