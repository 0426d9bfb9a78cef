// The desktop's keys and mouse, in one table: each row maps a key with its
// modifiers to an editor action, with the text `orvella --help` shows (in
// English, as a Unix tool's help is) and the editor's text for the about
// dialog's keys page (in the user's language). Rows of the same action that
// follow each other share one line of help (the first row's texts); a row
// without a key name is an alias that is not listed (the keypad's digits,
// "=" for "+").
#pragma once
#include <SDL2/SDL_keycode.h>

#include <string>
#include <vector>

#include "editor/editor_commands.h"

enum class DesktopAction {
  Back,        // closes the open list or dialog, as a phone's back key
  Quit,        // closes the window, asking first about unsaved edits
  Open,
  Save,
  Undo,
  Redo,
  Compare,     // held
  ZoomIn,
  ZoomOut,
  ZoomFit,
  ZoomActual,
  FullScreen,
  WritePreset, // the adjustments as a preset in the data directory
  Background,  // developer: to the background and back
  LoseContext, // developer: lose the GL context and come back
};

// Which modifiers a row wants. Plain rows take Shift too (so "+" on keyboards
// where it is Shift+"="), never Ctrl or Alt.
enum class KeyMods { Plain, Ctrl, CtrlShift };

struct KeyBinding {
  SDL_Keycode key;
  KeyMods mods;
  DesktopAction action;
  const char* keyName;  // "" for an alias that is not listed
  const char* help;     // "" to share the line of the row before
  editor::InputText shown;  // the keys page's text (None with help "")
  bool developer;       // listed in --help only, apart
};

extern const KeyBinding kKeyBindings[];
extern const int kKeyBindingCount;

// The row for a key press, or null.
const KeyBinding* findKeyBinding(SDL_Keycode key, Uint16 sdlMods);

// Lines "Ctrl+O  open a photo", the mouse after the keys; with `developer`,
// the developer keys too under their own heading. `pad` aligns the texts
// (else "Ctrl+O – open a photo").
std::string keysHelpText(bool developer, bool pad);
// The lines of the about dialog's keys page (no developer keys), for
// FixScene::keysHelp.
std::vector<editor::KeyHelp> keysHelpLines();
