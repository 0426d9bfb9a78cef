// The editor: the one screen of the application.
//
// FixScene is the root layer of the editor scene. It creates the processing
// engine on the onboarding picture, the seven sliders, the button bar and
// the top buttons, and every popup; it lays them out for the current window
// and runs the user's flows (open, adjust, compare, history, save, share,
// about, background and return).
//
// Drawing order of its children:
//
//   backgroundSprite (-2) < the photo (-1) = bottomBarBackground (-1)
//     < zoom buttons, bottomBar (history, effects, compare, open, save),
//       sliders[6] .. sliders[0], buttonInfo (0) < popups
//
// GL thread only. Timers and touch handlers are bound to the layer or its
// children, so nothing outlives it.
//
// The methods are grouped below as fix_scene.cpp's sections are (its index
// lists them); all of them live in that one file.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base.h"
#include "engine/image.h"
#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/ui/controls.h"
#include "engine/ui/scroll.h"
#include "editor/editor_commands.h"
#include "editor/kvt_slider.h"
#include "editor/live_preview.h"
#include "editor/undo_stack.h"
#include "engine/object.h"
#include "gpu/warm_up.h"
#include "image/exif.h"
#include "model/fix_items.h"
#include "widgets/kvt_layer.h"

class ProcessImage;
namespace photo {
class SaveInSteps;
}

class FixScene : public KVTLayer {
 public:
  // Button tags (ids); 111..113 are slider children.
  enum ButtonTag {
    kTagSave = 1,
    kTagOpen = 2,
    kTagEffects = 3,
    kTagCompare = 4,
    kTagZoomIn = 5,
    kTagZoomOut = 6,
    kTagHistory = 8,
    kTagInfo = 9,
  };
  static constexpr int kSliderCount = 7;

  static eng::Scene* scene();
  static FixScene* create();
  ~FixScene() override;

  // Sizes and layout (from the visible window and DP).
  void initAllVariableForSizePosition();
  void onScreenSizeChange() override;
  void setImageAreaRectPoint();
  // Margins of the photo view covered by other UI: (0, 0, ad height, panel top).
  void photoMargins(int& left, int& right, int& top, int& bottom);

  // Buttons, their enable rules and the bar's slide.
  eng::ui::Button* createButtonTop(const std::string& picture, int tag);
  eng::ui::Button* createButtonBottom(const std::string& caption, const std::string& picture, int tag);
  void setImagePostionInBottomButton(eng::ui::Button* button);
  void enableButtons();
  void disableButtons();
  void showBottomButton(bool);
  void hideBottomButton(bool);
  // History and compare follow whether any adjustment is changed.
  void updateHistoryAndCompareAvailability();

  // Menus. The editor installs the box-style adjustment menu and the flat
  // history; initializeMenuFlat and initializeHistoryMenuBox are the other
  // two styles of the same popups and nothing calls them. Either one would
  // replace the callbacks of its popup in place of the installed style.
  void initializeMenuBox();
  void initializeHistoryMenuFlat();
  void initializeMenuFlat();        // not called
  void initializeHistoryMenuBox();  // not called
  void updateList(eng::ui::ListView* listView);
  void chooseSetOfTile(eng::ui::Widget* tile);
  void menuClosed();

  // Sliders.
  KVTSlider* createSlider(int);
  void setSliderSizePosition(KVTSlider* slider);
  void showSliders(bool);
  void hideSliders(bool);
  void _hideSliders(float);
  void updateSliderColor(KVTSlider* slider, int index);
  void updateSliderCloseButtonState(KVTSlider* slider, int index);
  void sliderAction(eng::ui::Slider* sender, eng::ui::SliderEvent event);

  // Button dispatch and the flows (open, about, save and share, every
  // frame, background and return).
  void buttonAction(eng::ui::Widget* sender, eng::ui::TouchEvent event);
  // Sets up a new working photo (open and reload); `image` is taken over.
  void setUpPhoto(eng::Image* image, const EXIFInfo& exif);
  void onSaved(const std::string& uri);
  // A save being rendered over frames (see savePhoto) ends now: its photo
  // goes to the save worker, as a save in one piece does at once.
  void finishSaveBeingRendered();
  void stateUpdateSelector(float);
  void onForeground() override;
  void onBackground() override;

  // Members, in the order the screen is built.
  bool wasInBackground = false;
  ProcessImage* processImage = nullptr;
  // The area left free for the photo. Only the slider show and hide log
  // lines read it: it is kept for diagnosing a layout from the log.
  eng::Vec2 imageAreaStart, imageAreaEnd;
  KVTSlider* sliders[kSliderCount] = {};
  bool slidersShown = true;
  bool showZoomButtons = false;
  // Written by the layout and read by nothing: the layout's formulas use five
  // slots directly. It names the bar's slot count for whoever inspects the
  // layer.
  int buttonCount = 5;
  eng::ui::Button* buttonEffects = nullptr;
  eng::ui::Button* buttonCompare = nullptr;
  eng::ui::Button* buttonOpen = nullptr;
  eng::ui::Button* buttonSave = nullptr;
  eng::ui::Button* buttonZoomIn = nullptr;
  eng::ui::Button* buttonZoomOut = nullptr;
  eng::ui::Button* buttonHistory = nullptr;
  eng::ui::Button* buttonInfo = nullptr;
  eng::Sprite* backgroundSprite = nullptr;
  eng::Node* bottomBar = nullptr;
  eng::NineSlice* bottomBarBackground = nullptr;
  eng::ui::Text* historyBadge = nullptr;
  eng::Size buttonSize;
  eng::Size barSize;
  float sliderScaleX = 1, sliderScaleY = 1;
  eng::Vec2 firstButtonPosition;

  // True once the initialisation has built everything. Nothing in the
  // application reads it: it is the one place that says the launch got as
  // far as a complete editor (the flow tests check it).
  static bool sceneLoaded;
  // True from each frame's update until the next coalesced execution. No
  // code reads it; it marks, for a debugger or a log, whether a frame has
  // passed since the last processing run.
  static bool newFrame;
  // True while a drag processes live: set at each press and move of a
  // slider whose set was last processed within LivePreview's budget, false
  // after the execution that follows the release. Then every change of the
  // value processes in the next frame (at most once a frame), besides the
  // execution after the release.
  static bool executeOnSliderMove;

  // How long the executions of each set took; decides the live preview.
  LivePreview livePreview;
  // The programs not drawn yet, drawn on a worker while the user does
  // nothing (gpu/warm_up.h); joined when the layer goes.
  IdleWarmUp warmUp;

  // Edit history and what the desktop asks (editor_commands.h): the steps,
  // the values last saved or opened, those of the save being written, and
  // what to do once it is written (a close that waited for it).
  UndoStack undoStack;
  EditSnapshot savedEdits, savingEdits;
  std::function<void()> closeAfterSave;
  bool compareHeld = false;  // compare held from a key
  // While shown: the about dialog's "Keys and mouse" link, and the keys
  // page (its heading, then a key cell and a text cell per row).
  eng::Ref<eng::ui::Button> keysLink;
  eng::Ref<eng::Node> keysPanel;
  eng::Ref<eng::ui::Button> settingsRow;  // the about dialog's settings (about_settings.h), while shown
  // The edit history, the values last saved and a close waiting for a save,
  // handed from a layer that goes while its engine lives on (an activity
  // restart after a lost context) to the next layer made on that engine,
  // so that undo and the unsaved-edits mark survive the rebuild. Taken up
  // (or dropped, on a fresh engine) by the next layer's init.
  struct HandedOverEdits {
    const ProcessImage* engine = nullptr;
    UndoStack undoStack;
    EditSnapshot savedEdits, savingEdits;
    std::function<void()> closeAfterSave;
  };
  static HandedOverEdits handedOver;
  // Set by hosts with a file manager: the saved dialog offers "Show in folder".
  static bool offerShowInFolder;
  // The host's keys and mouse, for the about dialog's keys page (none: no
  // page).
  static std::vector<editor::KeyHelp> keysHelp;
  // One coalesced processing run 0.05 s from now, under the wait indicator.
  void requestExecution();

 protected:
  FixScene() = default;
  bool init() override;

 private:
  void setButtonEnabled(eng::ui::Button* button, bool on, bool dim = true);
  void runExecution();
  // The live preview of a drag: one execution in the next frame, without
  // the wait indicator; requests within one frame make one execution.
  void requestPreview();
  void runPreview();
  // The session kept for the next process: the working photo's bytes when
  // it was set up (keepSessionPhoto), its values after each execution, none
  // after a save until the next change.
  void keepSessionPhoto();
  // The values after an execution; the first change after a save keeps
  // the saved photo again.
  void keepSessionValues();
  // A save: nothing to restore until the next change.
  void keepSessionAfterSave();
  // Sets up the photo and values an earlier process kept, if any, and says
  // so in a toast. Scheduled for the frame after the launch.
  void restoreKeptSession();
  void showCompareToast(const std::string& textId, float holdTime);
  void openPhoto();
  void savePhoto();
  // A save that opens the photo at its opened size again (the full-size
  // render, or the photo as opened) runs in steps, one a frame, starting in
  // the frame after the one that shows the wait indicator: the indicator is
  // up and turning while the photo is rendered. Going to the background
  // finishes it at once, in the context it started in.
  struct SaveInFrames;
  std::unique_ptr<SaveInFrames> saveInFrames_;
  void stepSave(bool toTheEnd);
  void handOverSave(std::unique_ptr<eng::Image> image, const std::string& fileName);
  void showAbout();
  void reloadSetUp();
  void returnSetUp();
  // Gives the engine `image` and puts its new display node in place; false
  // when the engine could not make its GPU state (see photoSetUpFailed).
  bool replaceDisplayNode(const eng::Image* image);
  // The GPU state of a photo could not be made (a lost context, no GPU
  // memory): the failed-open message, sliders down, only open and info
  // usable. The photo stays the working image, so a restart that brings the
  // context back sets it up.
  void photoSetUpFailed();
  // The FixScene was made on a surviving engine whose GPU state could not be
  // rebuilt.
  bool gpuStateMissing = false;
  // The item whose slider reported "pressed" last (a cancellation puts it
  // back to startValue).
  FixItems::Item* pressedItem_ = nullptr;
  // The photo followed the thumb during the current touch (a preview was
  // asked for): a cancellation then processes the start value again.
  bool previewedTouch_ = false;
  // Execution requests not yet answered by the one coalesced execution; each
  // showed the wait indicator once.
  int pendingExecutionRequests_ = 0;
  // The popups this layer made. The globals point to them until a later
  // editor layer makes its own; the destructor gives them back either way.
  std::vector<KVTLayer*> ownPopups_;
};

// The on-select callback of the open button: the decoded upright photo (or
// null, or an image without pixels) and the bridge's decode milliseconds.
void onSelect(eng::Image* image, EXIFInfo exif, long ms);
