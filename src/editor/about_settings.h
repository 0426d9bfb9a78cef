// The about dialog's row of settings: "remove location from saved photos",
// a check box and its text under the dialog's buttons. A tap on the row
// turns the setting over at once (the user defaults write it atomically;
// the next save reads it, osSupport::kRemoveLocationKey) and the box shows
// the stored value, from the moment the dialog opens.
//
// The row is a child of the dialog, like the keys above its message: the
// next show of the dialog takes it away. The dialog keeps a row's room
// under its buttons, so the row stays clear of the sliders and the bar.
//
// GL thread only.
#pragma once

class FixScene;

namespace editor {

// Adds the row to the shown about dialog and lays the dialog out with it.
void showSettingsRow(FixScene& scene);
// Places the row under the dialog's last button (after the dialog's own
// layout); forgets it once another show of the dialog has taken it away.
void layoutSettingsRow(FixScene& scene);

// The stored setting (off by default).
bool removesLocation();
void setRemovesLocation(bool on);

}  // namespace editor
