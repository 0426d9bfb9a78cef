// What a keyboard and a mouse ask of the editor beside its touches, and the
// edit history behind undo, redo and the unsaved-edits mark.
//
// Every command works on the editor layer `fixScene` and does nothing (or
// answers false) while there is none. The commands that stand for a button
// (open, save, zoom steps, compare) act only when the button could be
// tapped: it is enabled and no popup covers it (nor the wait indicator,
// but for the zoom steps).
//
// Edit history: each user change (a slider release, a reset, a choice in the
// history list) records one step of the editor's UndoStack; undo and redo
// put the values and the set shown back and process the photo once per
// step. The values last saved (or opened) are kept beside it, so
// hasUnsavedEdits() is true exactly while the photo on screen differs from
// what a save or an open left.
//
// GL thread only.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/base.h"

class FixScene;

namespace editor {

// --- Edit history (called by the editor's own flows) ---
// A new photo (or a new editor): the history starts over from the values on
// screen, which count as saved; with `saved` false (edits an earlier process
// kept) only the defaults count as saved.
void restartHistory(FixScene& scene, bool saved = true);
// One step after a user change; no step when nothing changed.
void recordStep(FixScene& scene);
// The saved dialog: its message names the file (home shortened to "~"), and
// hosts with a file manager get "Show in folder" between Share and Cancel.
std::string savedMessage(const std::string& uri);
std::vector<std::string> savedButtons(const std::string& uri);
bool offersFolder(const std::string& uri);
// The host's keys (FixScene::keysHelp): the about dialog offers "Keys and
// mouse" above its message, which shows the keys page (showKeys); both are
// laid out again with the screen.
void showKeysPanel(FixScene& scene);
void layoutKeysPanel(FixScene& scene);

// --- The keys page ---
// What a host's key or mouse gesture does, and the gestures' names, as the
// user reads them (the editor's string tables).
enum class InputText {
  None,
  Open, Save, Undo, Redo, Compare, ZoomIn, ZoomOut, ZoomFit, ZoomActual, FullScreen, WritePreset, Back, Quit,
  Finger, Wheel, DoubleClick, RightDrag, Drop,                          // what the mouse does
  LeftButtonName, WheelName, DoubleClickName, RightDragName, DropName,  // and its gestures
};
std::string inputText(InputText text);
// Key names as a host writes them ("Ctrl+Shift+Z, Ctrl+Y", "Space"),
// with "Ctrl", "Shift" and "Space" in the user's language.
std::string keyNames(const std::string& keys);

// One line of the keys page: the keys (or a gesture's name) and what they do.
struct KeyHelp {
  std::string keys;                     // "" for a gesture
  InputText gesture = InputText::None;  // the gesture, when there are no keys
  InputText does = InputText::None;
};

// The page: a heading, then one row per line, the keys in a column of their
// own beside what they do; at the largest size from DP(20) down to DP(14)
// at which every row fits between the top of the window and the page's OK
// button (below that only where even DP(14) does not fit). Escape or OK
// closes it.
void showKeys(FixScene& scene);
// The size the keys page is drawn at (0 while it is not shown).
float keysFontSize();
constexpr float kKeysDesignDp = 20, kKeysMinDp = 14;

// --- Commands ---
bool undo();
bool redo();
bool canUndo();
bool canRedo();
bool hasUnsavedEdits();

// The phone's back key: closes the open dialog or list popup. True when one
// was open.
bool back();
// A dialog or a list popup is up (keys other than Escape then do nothing).
bool popupOpen();

// Asks before closing when there are unsaved edits: Save (the window closes
// once the photo is written), Discard (closes now) or Cancel. Without edits,
// `close` runs at once.
void askBeforeClosing(std::function<void()> close);

// A tap on the button with this tag, when it could be tapped.
bool pressButton(int tag);
// Holding compare: down shows the unprocessed photo, up ends it as a
// release of the button does.
void compare(bool down);
void zoomToFit();
// One photo pixel per screen pixel (the fit, when the photo is smaller).
void zoomToActualPixels();
// Fit when zoomed in, else actual pixels.
void toggleFitAndActualPixels();

// A point in the editor's coordinates lies on the photo (above the sliders
// and the bar, with no popup open).
bool isOverPhoto(eng::Vec2 point);
// Scrolls the open list popup by `notches` of a mouse wheel (positive
// towards the top). False when no list is open.
bool scrollOpenList(float notches);

// What a host tells the user in a toast.
enum class Notice {
  UriCopied,  // no share target: the photo's address is on the clipboard
  NoOpener,   // no program to open links and folders
};
void tell(Notice notice);

// "file:///home/ann/Pictures/Kivent/x.jpg" -> "~/Pictures/Kivent/x.jpg" (with
// `home` "/home/ann"); other URIs unchanged.
std::string displayPath(const std::string& uri, const std::string& home);
// The folder of a file URI as a file URI ending with "/"; "" for other URIs.
std::string folderUri(const std::string& uri);

}  // namespace editor
