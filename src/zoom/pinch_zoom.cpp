#include "zoom/pinch_zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bridge/analytics.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/touch.h"

PinchZoomListener* mPinchZoomListener = nullptr;
float panMarginLeft = 0, panMarginRight = 0, panMarginTop = 0, panMarginBottom = 0;
float extraMarginLeft = 0, extraMarginRight = 0, extraMarginTop = 0, extraMarginBottom = 0;

namespace {
// The longest step a fling takes in one frame: after a pause (a frame loop
// stopped in the background, a slow frame) the spring must not jump.
constexpr int kMaxFlingStepMs = 50;
// A finger left over after a pinch must not fling the image at once.
constexpr int kFlingBlockAfterPinchMs = 100;
// Fingers closer than this are too close to measure a zoom ratio from.
constexpr float kMinPinchDistance = 10.0f;
constexpr size_t kMaxTrackedTouches = 3;
}  // namespace

int zoomNowMillis() {
  return static_cast<int32_t>(static_cast<uint32_t>(eng::clock::steadyMillis()));
}

namespace {
// Milliseconds from `earlier` to `later` on the 32-bit clock, correct across
// its wrap (every 49.7 days of uptime, negative after 24.8).
int millisBetween(int later, int earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
}  // namespace

// ---------------------------------------------------------------------------
// SpringDynamics

float SpringDynamics::calculateAcceleration() const {
  float distance = 0;
  if (position > maxPosition) {
    distance = maxPosition - position;
  } else if (position < minPosition) {
    distance = minPosition - position;
  }
  if (distance != 0) return distance * stiffness - damping * velocity;
  return -friction * velocity;
}

void SpringDynamics::onUpdate(int dt) {
  float t = float(dt) / 1000.0f;
  float a1 = calculateAcceleration();
  position += velocity * t + 0.5f * a1 * t * t;
  velocity += 0.5f * a1 * t;
  float a2 = calculateAcceleration();
  velocity += 0.5f * a2 * t;
}

// ---------------------------------------------------------------------------
// VelocityTracker

void VelocityTracker::setPoint(eng::Vec2 p) {
  sampleCount = std::min(sampleCount + 1, kSamples);
  for (int i = kSamples - 1; i > 0; --i) {
    samples[i] = samples[i - 1];
    sampleTimes[i] = sampleTimes[i - 1];
  }
  samples[0] = p;
  sampleTimes[0] = zoomNowMillis();
}

float VelocityTracker::velocity(float sample0, float oldest) const {
  int span = millisBetween(sampleTimes[0], sampleTimes[sampleCount - 1]);
  if (span == 0) return 0;
  float v = -1000.0f * (sample0 - oldest) / float(span);
  return std::clamp(v, -maxSpeed, maxSpeed);
}

float VelocityTracker::getVelocityX() const {
  if (!hasMotion || sampleCount == 0) return 0;
  return velocity(samples[0].x, samples[sampleCount - 1].x);
}

float VelocityTracker::getVelocityY() const {
  if (!hasMotion || sampleCount == 0) return 0;
  return velocity(samples[0].y, samples[sampleCount - 1].y);
}

void VelocityTracker::clear() {
  hasMotion = false;
  sampleCount = 0;
  for (int& t : sampleTimes) t = 0;
}

// ---------------------------------------------------------------------------
// DynamicZoomControl

void DynamicZoomControl::limitZoom() { state.zoom = std::clamp(state.zoom, minZoom, maxZoom); }

void DynamicZoomControl::updatePanLimits() {
  // The photo's area is the view less the covered margins. Along an axis
  // where the zoomed image is larger than the area it may move until an
  // image edge reaches the area's edge on that side; where it is smaller
  // (always at zoom 1, where the image is fitted into the area) both limits
  // are the one pan that centres it in the area, so it can rest nowhere
  // else. Clamping each limit at the view's centre instead would let a
  // photo at zoom 1 stay anywhere between the view's centre and the area's,
  // half under the sliders.
  float z = state.zoom;
  float b = (z - 1) / z * 0.5f;
  auto axis = [b, z](float& lo, float& hi, float margin, float coverLow, float coverHigh) {
    // coverLow is the margin at the low end of the axis (left, bottom):
    // bringing the part under it into view moves the image up the axis.
    lo = 0.5f - (b - margin + coverHigh / z);
    hi = 0.5f + (b - margin + coverLow / z);
    if (lo > hi) lo = hi = 0.5f + (coverLow - coverHigh) / (2 * z);
  };
  axis(panMinX, panMaxX, panMarginLeft, extraMarginLeft, extraMarginRight);
  axis(panMinY, panMaxY, panMarginTop, extraMarginBottom, extraMarginTop);
}

bool DynamicZoomControl::panOutsideLimits() const {
  // A float step of the limits themselves is not "outside".
  constexpr float kSlack = 1e-5f;
  return state.panX < panMinX - kSlack || state.panX > panMaxX + kSlack || state.panY < panMinY - kSlack ||
         state.panY > panMaxY + kSlack;
}

void DynamicZoomControl::startFling(float velocityX, float velocityY, int now) {
  panDynamicsX.position = state.panX;
  panDynamicsX.velocity = velocityX;
  panDynamicsX.lastTime = now;
  panDynamicsX.minPosition = panMinX;
  panDynamicsX.maxPosition = panMaxX;
  panDynamicsY.position = state.panY;
  panDynamicsY.velocity = velocityY;
  panDynamicsY.lastTime = now;
  panDynamicsY.minPosition = panMinY;
  panDynamicsY.maxPosition = panMaxY;
  flingActive = true;
}

void DynamicZoomControl::mUpdateRunnable() {
  int now = zoomNowMillis();
  if (!flingActive) {
    // An image left outside its limits with no finger on it (a zoom step of
    // the buttons, the end of a pinch, a new view size or margins) springs
    // back as a pan released without motion does.
    if (listener && !listener->touches.empty()) return;
    updatePanLimits();
    if (!panOutsideLimits()) return;
    startFling(0, 0, now);
  }
  auto atRest = [this](SpringDynamics& d) {
    return d.position - stopDistance < d.maxPosition && d.position + stopDistance > d.minPosition &&
           std::abs(d.velocity) < stopSpeed;
  };
  for (SpringDynamics* d : {&panDynamicsX, &panDynamicsY}) {
    d->onUpdate(std::min(millisBetween(now, d->lastTime), kMaxFlingStepMs));
    d->lastTime = now;
  }
  bool restX = atRest(panDynamicsX);
  bool restY = atRest(panDynamicsY);
  state.panX = panDynamicsX.position;
  state.panY = panDynamicsY.position;
  if (restX && restY) {
    flingActive = false;
    // At rest means within stopDistance of the limit: the image ends on it,
    // not a few pixels off centre.
    state.panX = std::clamp(state.panX, panDynamicsX.minPosition, panDynamicsX.maxPosition);
    state.panY = std::clamp(state.panY, panDynamicsY.minPosition, panDynamicsY.maxPosition);
  }
  limitZoom();
  updatePanLimits();
  if (listener) listener->updateSprite();
}

// ---------------------------------------------------------------------------
// PinchZoomListener

PinchZoomListener::PinchZoomListener(eng::Sprite* displaySprite) : sprite(displaySprite) {
  if (sprite) {
    baseScaleX = sprite->scaleX();
    baseScaleY = sprite->scaleY();
  }
}

PinchZoomListener::~PinchZoomListener() { detachSprite(); }

void PinchZoomListener::detachSprite() {
  // The listener's handlers point at this object: take it off the router
  // before anything else, so no touch can reach a destroyed controller.
  if (touchListener) {
    eng::TouchRouter::instance().remove(touchListener);
    touchListener->onBegan = nullptr;
    touchListener->onMoved = nullptr;
    touchListener->onEnded = nullptr;
    touchListener->onCancelled = nullptr;
    touchListener->release();
    touchListener = nullptr;
  }
  for (eng::Touch* t : touches) t->release();
  touches.clear();
  sprite = nullptr;
  mode = 0;
  tracker.clear();
  control.flingActive = false;
}

void PinchZoomListener::setHeightWidth(int h, int w, int left, int right, int top, int bottom) {
  ZoomPanState& s = control.state;
  // A fling runs in the old view's pan units and towards its limits: it
  // would pull the image back to where it was. It stops here; an image
  // outside the new limits springs back into them from the next frame.
  control.flingActive = false;
  // A view without area (a surface not sized yet) has no fractions; keep the
  // pan and the margins as they are rather than dividing by zero.
  if (w > 0 && h > 0) {
    s.panX = float((double(s.panX) - 0.5) * viewWidth / w + 0.5);
    s.panY = float((double(s.panY) - 0.5) * viewHeight / h + 0.5);
  }
  viewWidth = w;
  viewHeight = h;
  if (w > 0 && h > 0) {
    extraMarginLeft = float(left) / w;
    extraMarginRight = float(right) / w;
    extraMarginTop = float(top) / h;
    extraMarginBottom = float(bottom) / h;
    eng::Texture* tex = sprite ? sprite->texture() : nullptr;
    float tw = tex ? float(tex->pixelWidth()) : 0.0f;
    float th = tex ? float(tex->pixelHeight()) : 0.0f;
    // Zoom 1 fits the image into the area the margins leave (it is fitted
    // again whenever the view or the margins change, as on a rotation), so
    // no part of it lies under the banner or the sliders. A view whose
    // margins leave no area keeps the fit it has.
    float areaW = float(w - left - right), areaH = float(h - top - bottom);
    if (tw > 0 && th > 0 && areaW > 0 && areaH > 0) {
      float fit = std::min(areaW / tw, areaH / th);
      baseScaleX = std::copysign(fit, baseScaleX);
      baseScaleY = std::copysign(fit, baseScaleY);
    }
    panMarginLeft = panMarginRight = (w - tw * std::abs(baseScaleX)) * 0.5f / w;
    panMarginTop = panMarginBottom = (h - th * std::abs(baseScaleY)) * 0.5f / h;
  }
  centerX = float(w / 2);
  centerY = float(h / 2);
  updateSprite();
}

void PinchZoomListener::updateSprite() {
  if (!sprite) return;
  const ZoomPanState& s = control.state;
  sprite->setScaleX(s.zoom * baseScaleX);
  sprite->setScaleY(s.zoom * baseScaleY);
  double x = centerX + double(s.zoom) * viewWidth * (double(s.panX) - 0.5);
  double y = centerY + double(s.zoom) * viewHeight * (double(s.panY) - 0.5);
  sprite->setPosition(float(x), float(y));
}

void PinchZoomListener::setupTouchListner() {
  if (touchListener || !sprite) return;
  touchListener = eng::TouchListener::create();
  touchListener->retain();
  touchListener->setSwallowTouches(true);
  touchListener->onBegan = [this](eng::Touch* t) { return onTouchBegan(t); };
  touchListener->onMoved = [this](eng::Touch* t) { onTouchMoved(t); };
  touchListener->onEnded = [this](eng::Touch* t) { onTouchEnded(t); };
  touchListener->onCancelled = [this](eng::Touch* t) { onTouchCancelled(t); };
  touchListener->setEnabled(enabled);
  eng::TouchRouter::instance().addWithNode(touchListener, sprite);
}

void PinchZoomListener::setEnabled(bool on) {
  enabled = on;
  if (touchListener) touchListener->setEnabled(on);
}

bool PinchZoomListener::isTracked(eng::Touch* touch) const {
  return std::find(touches.begin(), touches.end(), touch) != touches.end();
}

void PinchZoomListener::untrack(eng::Touch* touch) {
  auto it = std::find(touches.begin(), touches.end(), touch);
  if (it == touches.end()) return;
  touches.erase(it);
  touch->release();
}

bool PinchZoomListener::onTouchBegan(eng::Touch* touch) {
  control.flingActive = false;
  if (!sprite || !sprite->isVisible()) return false;
  if (touches.size() >= kMaxTrackedTouches) return false;
  if (!isTracked(touch)) {
    touch->retain();
    touches.push_back(touch);
  }
  if (touches.size() == 1) {
    eng::Vec2 p = touches[0]->location();
    downPoint = lastPoint = p;
    tracker.setPoint(p);
  }
  if (touches.size() == 2) {
    eng::Vec2 a = touches[0]->location(), b = touches[1]->location();
    oldDistance = a.distance(b);
    if (oldDistance > kMinPinchDistance) {
      midPoint = eng::Vec2((a.x + b.x) / 2, (a.y + b.y) / 2);
      eng::log("mMidPoint %f %f", midPoint.x, midPoint.y);
      mode = 2;
    }
  }
  return true;
}

void PinchZoomListener::onTouchMoved(eng::Touch* touch) {
  if (!sprite || !sprite->isVisible() || !isTracked(touch)) return;
  ZoomPanState& s = control.state;
  eng::Vec2 p = touches[0]->location();
  if (mode == 1) {
    tracker.setPoint(p);
    tracker.hasMotion = true;
    float dx = (p.x - lastPoint.x) / viewWidth / s.zoom;
    float dy = (p.y - lastPoint.y) / viewHeight / s.zoom;
    // Dragging further out beyond a limit meets resistance; dragging back
    // towards the allowed range does not.
    if ((s.panX > control.panMaxX && dx > 0) || (s.panX < control.panMinX && dx < 0)) dx *= control.edgeResistance;
    if ((s.panY > control.panMaxY && dy > 0) || (s.panY < control.panMinY && dy < 0)) dy *= control.edgeResistance;
    s.panX += dx;
    s.panY += dy;
    control.limitZoom();
    control.updatePanLimits();
  } else if (mode == 2) {
    if (touches.size() >= 2) {
      float d = touches[0]->location().distance(touches[1]->location());
      if (d > kMinPinchDistance) {
        eng::log("mMidPoint2 %f %f", 1 - midPoint.x / viewWidth, 1 - midPoint.y / viewHeight);
        float z0 = s.zoom;
        s.zoom = z0 * d / oldDistance;
        control.limitZoom();
        float z1 = s.zoom;
        // Keeps the image point under the fingers' centre where it is.
        float k = 1 / z0 - 1 / z1;
        s.panX += (0.5f - midPoint.x / viewWidth) * k;
        s.panY += (0.5f - midPoint.y / viewHeight) * k;
        control.limitZoom();
        control.updatePanLimits();
        oldDistance = d;
      }
    }
  } else if (downPoint.distance(p) >= touchSlop) {
    mode = 1;
  }
  lastPoint = p;
  updateSprite();
}

void PinchZoomListener::onTouchEnded(eng::Touch* touch) {
  // A finger that lifts is forgotten even while the image is hidden:
  // otherwise it would stay tracked and, after three of them, every new
  // touch would be refused.
  untrack(touch);
  if (!sprite || !sprite->isVisible()) return;
  if (mode == 1) {
    gai_event("UI", "ImagePanEnd", "", 0);
    int now = zoomNowMillis();
    // On the wrapping 32-bit clock "later than" is a signed difference, and
    // a block only counts while it is armed: a plain comparison would
    // refuse every fling once uptime passes 24.8 days.
    bool blocked = flingBlockArmed && millisBetween(now, flingBlockedUntil) <= 0;
    if (!blocked) flingBlockArmed = false;
    if (!blocked) {
      float vx = tracker.getVelocityX();
      float vy = tracker.getVelocityY();
      eng::log("Velocity %f %f", -vx / viewWidth, -vy / viewHeight);
      control.startFling(-vx / viewWidth / control.state.zoom, -vy / viewHeight / control.state.zoom, now);
    }
  } else if (mode == 2) {
    gai_event("UI", "ImageZoomEnd", "", 0);
    flingBlockedUntil = int(uint32_t(zoomNowMillis()) + kFlingBlockAfterPinchMs);
    flingBlockArmed = true;
  }
  mode = 0;
  tracker.clear();
}

void PinchZoomListener::onTouchCancelled(eng::Touch* touch) {
  untrack(touch);
  if (!sprite || !sprite->isVisible()) return;
  mode = 0;
}

// ---------------------------------------------------------------------------
// Setup

void setupPinchZoom(eng::Sprite* displaySprite, int left, int right, int top, int bottom) {
  bool enabled = true;
  ZoomPanState kept;
  kept.panY = 0.6f;  // a new image starts slightly raised
  if (mPinchZoomListener) {
    enabled = mPinchZoomListener->enabled;
    kept = mPinchZoomListener->control.state;
    destroyPinchZoom();
  }
  eng::Size win = eng::Stage::instance().windowSize();
  int w = int(win.width), h = int(win.height);

  auto* listener = new PinchZoomListener(displaySprite);
  listener->setHeightWidth(h, w, left, right, top, bottom);
  mPinchZoomListener = listener;
  listener->setupTouchListner();
  listener->setEnabled(enabled);
  listener->control.state = kept;
  listener->updateSprite();
}

void updatePinchZoomSize(int left, int right, int top, int bottom) {
  if (!mPinchZoomListener) return;
  eng::Size win = eng::Stage::instance().windowSize();
  mPinchZoomListener->setHeightWidth(int(win.height), int(win.width), left, right, top, bottom);
}

void detachPinchZoomSprite() {
  if (mPinchZoomListener) mPinchZoomListener->detachSprite();
}

void destroyPinchZoom() {
  delete mPinchZoomListener;
  mPinchZoomListener = nullptr;
}
