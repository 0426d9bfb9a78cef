// Pinch zoom, pan and fling of the display sprite.
//
// The processed image is one sprite, scaled to fit the view. Two fingers
// zoom it about the centre of the fingers, one finger pans it, and a pan
// release flings it: inside its limits the image glides to a stop with
// friction, beyond them a critically damped spring pulls it back. The pan
// limits depend on the zoom and on the view areas covered by other UI (the
// ad banner at the top, the slider panel at the bottom), so those parts of
// the image can still be brought into view.
//
// Units: zoom 1 is the fitted size; pan 0.5 is centred and the sprite is
// displaced by zoom * view size * (pan - 0.5). Touch locations are view
// pixels (origin bottom left, y up); times are 32-bit milliseconds of
// eng::clock::steadyMillis(), so a virtual clock drives flings.
//
// Layers, in data order: touches -> PinchZoomListener (modes, slop,
// VelocityTracker) -> DynamicZoomControl (state, limits, SpringDynamics per
// axis) -> updateSprite() onto the sprite.
#pragma once
#include <vector>

#include "engine/base.h"
#include "engine/object.h"

namespace eng {
class Sprite;
class Touch;
class TouchListener;
}  // namespace eng

struct ZoomPanState {
  float zoom = 1.0f;  // 1 ... 100
  float panX = 0.5f;
  float panY = 0.5f;
};

// One pan axis of a fling: friction inside [minPosition, maxPosition], a
// spring towards the nearer limit outside it.
class SpringDynamics {
 public:
  float position = 0;
  float velocity = 0;  // pan units per second
  float maxPosition = 3.4028235e38f;
  float minPosition = -3.4028235e38f;
  int lastTime = 0;  // ms
  float friction = 2.0f;
  float stiffness = 50.0f;
  float damping = 14.142136f;  // 2 sqrt(stiffness): critical

  float calculateAcceleration() const;
  // Advances by dt milliseconds (velocity Verlet with two acceleration reads).
  void onUpdate(int dt);
};

// Finger speed from the last six samples.
class VelocityTracker {
 public:
  static constexpr int kSamples = 6;
  eng::Vec2 samples[kSamples];  // most recent first
  int sampleTimes[kSamples] = {0, 0, 0, 0, 0, 0};
  bool hasMotion = false;
  int sampleCount = 0;
  float maxSpeed = 10000.0f;  // view units per second

  void setPoint(eng::Vec2 p);
  // Negated finger speed in view units per second, clamped to maxSpeed;
  // 0 without motion or over a zero time span.
  float getVelocityX() const;
  float getVelocityY() const;
  void clear();

 private:
  float velocity(float sample0, float oldest) const;
};

class PinchZoomListener;

// Zoom and pan state with their limits and the fling animation.
class DynamicZoomControl {
 public:
  explicit DynamicZoomControl(PinchZoomListener* owner) : listener(owner) {}

  float minZoom = 1.0f;
  float maxZoom = 100.0f;
  float stopSpeed = 0.004f;
  float stopDistance = 0.01f;
  float edgeResistance = 0.4f;
  ZoomPanState state;
  SpringDynamics panDynamicsX;
  SpringDynamics panDynamicsY;
  float panMinX = 0.5f, panMaxX = 0.5f, panMinY = 0.5f, panMaxY = 0.5f;
  bool flingActive = false;
  PinchZoomListener* listener;

  void limitZoom();
  // The pan limits for the zoom and margins as they are now. At zoom 1 (and
  // along any axis where the zoomed image is smaller than its area) both
  // limits of the axis are the pan that centres the image in the area.
  void updatePanLimits();
  bool panOutsideLimits() const;
  // One frame: a fling step while a fling runs; otherwise, with no finger
  // on the image, an image outside its limits starts springing back. A
  // fling that comes to rest ends exactly inside its limits. The editor
  // calls it every frame.
  void mUpdateRunnable();
  // Starts a fling from the current pan with velocities in pan units per
  // second, held by the limits as they are now.
  void startFling(float velocityX, float velocityY, int now);
};

// The touch handling of the display sprite.
//
// Touch phases (one-at-a-time listener that swallows what it accepts):
//
//   event      tracked     mode before   effect
//   began      0 -> 1      any           downPoint = lastPoint = p, tracker sample
//   began      1 -> 2      any           mode 2 if the fingers are > 10 apart
//   began      3 tracked   any           refused
//   moved      -           0             mode 1 once |p - downPoint| >= touchSlop
//   moved      -           1             pan by the finger delta / view / zoom
//   moved      -           2             zoom by the distance ratio about midPoint
//   ended      -           1             fling unless blocked by a recent pinch
//   ended      -           2             block flings for 100 ms
//   ended      -           any           mode 0, tracker cleared
//   cancelled  -           any           untrack, mode 0
class PinchZoomListener {
 public:
  explicit PinchZoomListener(eng::Sprite* displaySprite);
  ~PinchZoomListener();
  PinchZoomListener(const PinchZoomListener&) = delete;
  PinchZoomListener& operator=(const PinchZoomListener&) = delete;

  int mode = 0;  // 0 none, 1 pan, 2 zoom
  DynamicZoomControl control{this};
  eng::Vec2 lastPoint, downPoint, midPoint;
  VelocityTracker tracker;
  float touchSlop = 10.1f;
  float oldDistance = 1.0f;
  int flingBlockedUntil = 0;       // ms
  bool flingBlockArmed = false;    // a pinch ended and flingBlockedUntil applies
  std::vector<eng::Touch*> touches;  // each retained while listed
  eng::Sprite* sprite;             // not owned
  float baseScaleX = 1, baseScaleY = 1;
  float centerX = 0, centerY = 0;
  int viewWidth = 0, viewHeight = 0;
  bool enabled = true;
  eng::TouchListener* touchListener = nullptr;  // retained

  // View size, then the covered margins, all in pixels. The image is fitted
  // again into the area the margins leave (baseScaleX/Y, signs kept).
  void setHeightWidth(int h, int w, int left, int right, int top, int bottom);
  void updateSprite();
  void setupTouchListner();
  // Switches touch handling (and the touch listener) on or off.
  void setEnabled(bool on);
  // Forgets the sprite, its touch listener and the tracked touches; the
  // zoom and pan state stay.
  void detachSprite();

  bool onTouchBegan(eng::Touch* touch);
  void onTouchMoved(eng::Touch* touch);
  void onTouchEnded(eng::Touch* touch);
  void onTouchCancelled(eng::Touch* touch);

 private:
  bool isTracked(eng::Touch* touch) const;
  void untrack(eng::Touch* touch);
};

// Process-wide zoom state.
//
// Thread and lifetime: GL thread only. mPinchZoomListener is null until the
// first setupPinchZoom() and is replaced (zoom, pan and enabled state carried
// over) by every later one; destroyPinchZoom() ends it. The margins are
// fractions of the view size written by setHeightWidth() and read by
// updatePanLimits(): extraMargin* are the areas covered by other UI,
// panMargin* the empty band between the fitted image and the view edge.
extern PinchZoomListener* mPinchZoomListener;
extern float panMarginLeft, panMarginRight, panMarginTop, panMarginBottom;
extern float extraMarginLeft, extraMarginRight, extraMarginTop, extraMarginBottom;

// Builds the controller for `displaySprite`, which is already scaled to fit
// the view; covered margins in pixels. The sprite is passed in because the
// display sprite belongs to the processing engine, above this module. A null
// sprite gives a controller that keeps zoom, pan and enabled state but moves
// nothing and takes no touch.
void setupPinchZoom(eng::Sprite* displaySprite, int left, int right, int top, int bottom);
// The display sprite is about to be destroyed: the controller lets go of it
// (and of its touch listener and tracked touches) and keeps its zoom, pan and
// enabled state for the next setupPinchZoom(). Until then it moves nothing.
void detachPinchZoomSprite();
// Re-applies the window size and the covered margins after a layout change.
void updatePinchZoomSize(int left, int right, int top, int bottom);
// Destroys the controller (its touch listener is removed first).
void destroyPinchZoom();
// The zoom's clock: steadyMillis() held in 32 bits.
int zoomNowMillis();
