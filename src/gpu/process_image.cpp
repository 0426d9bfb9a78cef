#include "gpu/process_image.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/analytics.h"
#include "bridge/memory.h"
#include "bridge/os_support.h"
#include "engine/clock.h"
#include "engine/device.h"
#include "engine/log.h"
#include "engine/render_target.h"
#include "engine/stage.h"
#include "engine/texture.h"
#include "gpu/gpu_state.h"
#include "gpu/render_passes.h"
#include "gpu/shader_registry.h"
#include "image/resize.h"
#include "model/catalogue.h"
#include "zoom/pinch_zoom.h"

ProcessImage* ProcessImage::_instance = nullptr;
int64_t ProcessImage::start = 0;

namespace {

// The working image never exceeds this on its longer side, whatever the
// GPU would accept: larger photos are reduced on opening.
constexpr int kMaxWorkingSide = 2830;

long millisSinceStart() { return long((eng::clock::wallNanos() - ProcessImage::start) / 1000000); }

bool upd(const FixItems::Item* item) { return item && item->updated(); }

// The items that wake the three pointwise passes after fromRGB. The
// RGB-channel items wake the colours pass too, although it only uses the
// four HSL values.
bool lightsInUse() {
  return upd(idFillLight) || upd(idHighlights) || upd(idShadows) || upd(idExposure) || upd(idBrightness) ||
         upd(idGamma) || upd(idContrast);
}
bool inRGBInUse() {
  return upd(idTemperature) || upd(idTint) || upd(idCyanRed) || upd(idMagentaGreen) || upd(idYellowBlue);
}
bool colorsInUse() { return upd(idVibrance) || upd(idSoftness) || upd(idSaturation) || upd(idHue) || inRGBInUse(); }
float val(const FixItems::Item* item) { return item ? item->value : 0.0f; }
// Snapped steps of a radius or length item: a whole float, converted exactly.
int snappedIndex(const FixItems::Item* item) { return item ? int(item->getSnapped()) : 0; }

// The blur programs that can serve at all: none when not even radius 1
// compiled, and then every adjustment built on a blur does nothing.
bool blurAvailable() { return maxValidBlurRadius >= 1; }

eng::ProgramState* motionProgram(bool add, int index) {
  int n = std::min(maxValidBlurRadius, kMaxBlurRadius);
  if (n < 1) return nullptr;
  return blurStateFor(add, std::clamp(index, 0, n - 1), 0.0f, 0.0f);
}

// Two passes of a directional blur, 0.1 rad either side of the angle, so a
// motion of uncertain direction is still caught.
void motionBlur(bool add, const FixItems::Item* amount, const FixItems::Item* angle,
                const FixItems::Item* length) {
  eng::ProgramState* state = motionProgram(add, snappedIndex(length));
  float sc = add ? val(amount) : -val(amount);
  if (state) state->setFloat("sc", sc);
  float theta = float(-double(val(angle)) * M_PI);
  for (double spread : {0.1, -0.1}) {
    if (state) {
      eng::Vec2 st = singleStepOffset(float(double(theta) + spread));
      state->setVec2("st", st.x, st.y);
    }
    renderWithShader(state, false, true);
  }
}

template <class T>
void releaseInto(T*& object) {
  if (object) object->release();
  object = nullptr;
}

eng::RenderTarget* newTarget(int w, int h, bool deferred = false) {
  eng::RenderTarget* target = deferred ? eng::RenderTarget::createDeferred(w, h) : eng::RenderTarget::create(w, h);
  if (target) target->retain();
  return target;
}

}  // namespace

// ---------------------------------------------------------------------------
// Instance

ProcessImage* ProcessImage::create(const eng::Image* image, bool executeNow) {
  clean();  // the previous instance's GPU state goes before the new one's is made
  return _instance = new ProcessImage(image, executeNow, false, nullptr);
}

ProcessImage* ProcessImage::createForOneExecution(const eng::Image* image, AfterUpload afterUpload) {
  clean();
  return _instance = new ProcessImage(image, false, true, std::move(afterUpload));
}

ProcessImage* ProcessImage::reuse(const eng::Image* image, bool executeNow, AfterUpload afterUpload) {
  ProcessImage* p = _instance;
  if (!p || !p->fixItems || p->loadedItems_.size() != p->fixItems->items.size()) {
    const bool once = p && p->executesOnce_;
    clean();
    return _instance = new ProcessImage(image, executeNow, once, std::move(afterUpload));
  }
  for (size_t i = 0; i < p->loadedItems_.size(); ++i) {
    const LoadedItem& l = p->loadedItems_[i];
    FixItems::Item* item = p->fixItems->items[i];
    item->snapTolerance = l.snapTolerance;
    item->baseValue = l.baseValue;
    item->defaultValue = l.defaultValue;
    item->value = l.value;
    item->snapSteps = l.snapSteps;
  }
  p->resetState();
  p->skipExecuteOnLoad_ = !executeNow;
  p->afterUpload_ = std::move(afterUpload);
  p->reusing_ = true;
  p->setImage(image, 0, 0, 0, 0);
  p->reusing_ = false;
  p->afterUpload_ = nullptr;
  p->skipExecuteOnLoad_ = false;
  return p;
}

void ProcessImage::clean() {
  delete _instance;
  _instance = nullptr;
}

ProcessImage::ProcessImage(const eng::Image* image, bool executeNow, bool executesOnce, AfterUpload afterUpload)
    : executesOnce_(executesOnce) {
  _instance = nullptr;
  resetState();
  fixItems = new FixItems();
  createMenu(*fixItems);
  skipExecuteOnLoad_ = !executeNow;
  afterUpload_ = std::move(afterUpload);
  constructing_ = true;
  setImage(image, 0, 0, 0, 0);
  constructing_ = false;
  afterUpload_ = nullptr;
  skipExecuteOnLoad_ = false;
}

ProcessImage::~ProcessImage() {
  // The model's destructor frees only its lists; clear() frees the items.
  if (fixItems) {
    fixItems->clear();
    delete fixItems;
    fixItems = nullptr;
  }
  selectedSet = nullptr;
}

// ---------------------------------------------------------------------------
// Image load

bool ProcessImage::setImage(const eng::Image* image, int left, int right, int top, int bottom) {
  // A photo without pixels must not cost the one being edited: keep every
  // GPU resource as it is.
  if (!image || !image->hasPixels() || image->width() <= 0 || image->height() <= 0) {
    eng::log("ProcessImage::setImage: no image to process");
    return false;
  }
  marginLeft_ = left;
  marginRight_ = right;
  marginTop_ = top;
  marginBottom_ = bottom;

  os.doImageReloadOnForeground = true;
  // The pinch zoom holds the display sprite, which goes with dstRenderTexture:
  // it lets go first, whether or not a new sprite can be made below.
  detachPinchZoomSprite();
  // A photo of the size of the last one, in a batch, keeps the two targets
  // every pass clears and draws whole; what they held is never read.
  eng::RenderTarget* keptSrc = nullptr;
  eng::RenderTarget* keptDst = nullptr;
  if (reusing_ && srcRenderTexture && dstRenderTexture && srcRenderTexture->pixelWidth() == image->width() &&
      srcRenderTexture->pixelHeight() == image->height() && dstRenderTexture->pixelWidth() == image->width() &&
      dstRenderTexture->pixelHeight() == image->height()) {
    std::swap(keptSrc, srcRenderTexture);
    std::swap(keptDst, dstRenderTexture);
  }
  releaseInto(dstRenderTexture);
  originalDstRenderTexture = nullptr;
  releaseGLResources();

  if (!reusing_) loadShaders();
  // What reuse() puts every item back to: the defaults as this first load
  // configured them.
  if (constructing_ && fixItems)
    for (const FixItems::Item* item : fixItems->items)
      loadedItems_.push_back({item->snapTolerance, item->baseValue, item->defaultValue, item->value, item->snapSteps});

  const int w = image->width(), h = image->height();
  const bool keep = keptSrc != nullptr;
  imageLetGo_ = false;
  start = eng::clock::wallNanos();
  // The first pass swaps the targets and reads the photo, so a photo in the
  // destination target is read from the source and drawn into the other.
  const bool intoTarget = executesOnce_ && image->channels() == 4;
  if (intoTarget) {
    dstRenderTexture = keep ? keptDst : newTarget(w, h);
    if (dstRenderTexture && dstRenderTexture->upload(*image))
      imageTexture = eng::Texture::wrap(dstRenderTexture->texture()->id(), w, h);
  } else {
    imageTexture = eng::Texture::create(*image);
  }
  if (imageTexture) {
    imageTexture->retain();
    eng::log("Image Texture Size: %d x %d", w, h);
    // `image` may be gone after this.
    if (afterUpload_) std::exchange(afterUpload_, nullptr)();
  }

  srcRenderTexture = keep ? keptSrc : newTarget(w, h);
  if (!intoTarget) dstRenderTexture = keep ? keptDst : newTarget(w, h);
  if (!keep) {
    releaseInto(keptSrc);
    releaseInto(keptDst);
  }
  originalDstRenderTexture = dstRenderTexture;
  // Most adjustments never touch the layers or the caches: their memory
  // waits for the first pass that writes them.
  lyr1RenderTexture = newTarget(w, h, true);
  lyr2RenderTexture = newTarget(w, h, true);
  noiseCacheRenderTexture = newTarget(w, h, true);
  blurCacheRenderTexture = newTarget(w, h, true);
  long ms = millisSinceStart();
  eng::log("AllocateRenderTargets timeTaken: %ld", ms);
  gai_timing("AllocateRenderTargets", ms, "");

  blurCacheValid = false;
  noiseCacheKey.radius = -1;

  // A lost context or a GPU out of memory: nothing half-made stays, the
  // display node is null and the caller tells the user.
  bool complete = imageTexture && srcRenderTexture && dstRenderTexture && lyr1RenderTexture &&
                  lyr2RenderTexture && noiseCacheRenderTexture && blurCacheRenderTexture && displayNode();
  if (!complete) {
    eng::log("ProcessImage::setImage: render targets could not be made for %d x %d", w, h);
    gai_exception("setImage render targets");
    releaseInto(dstRenderTexture);
    originalDstRenderTexture = nullptr;
    releaseGLResources();
    return false;
  }

  // The target's image is upside down in GL order; the negative y scale
  // shows it upright, fitted to the shorter window side.
  eng::Sprite* sprite = displayNode();
  eng::Size win = eng::Stage::instance().windowSize();
  float s = std::min(win.width, win.height) / float(std::max(w, h));
  sprite->setScale(s, -s);
  setupPinchZoom(sprite, left, right, top, bottom);

  if (!skipExecuteOnLoad_) execute();
  return true;
}

void ProcessImage::releaseScratchLayers() {
  for (eng::RenderTarget* layer : {lyr1RenderTexture, lyr2RenderTexture})
    if (layer) layer->releaseStorage();
  releaseDriverReferences();
}

void ProcessImage::releaseDisplayedStorage() {
  if (originalDstRenderTexture) originalDstRenderTexture->releaseStorage();
  if (dstRenderTexture) dstRenderTexture->releaseStorage();
  releaseDriverReferences();
}

void ProcessImage::releaseGLResources() {
  releaseInto(tablePairsRenderTexture);
  releaseInto(lightsTableRenderTexture);
  releaseInto(colorsTableRenderTexture);
  lightsTableKey_.clear();
  colorsTableKey_.clear();
  releaseInto(imageTexture);
  releaseInto(srcRenderTexture);
  releaseInto(lyr1RenderTexture);
  releaseInto(lyr2RenderTexture);
  releaseInto(noiseCacheRenderTexture);
  releaseInto(blurCacheRenderTexture);
}

void ProcessImage::forgetGpuState() {
  forgetShaderPrograms();
  for (eng::RenderTarget* t : {srcRenderTexture, dstRenderTexture, lyr1RenderTexture, lyr2RenderTexture,
                               noiseCacheRenderTexture, blurCacheRenderTexture, tablePairsRenderTexture,
                               lightsTableRenderTexture, colorsTableRenderTexture})
    if (t) t->forgetGlNames();
  lightsTableKey_.clear();
  colorsTableKey_.clear();
  if (imageTexture) imageTexture->forgetGlName();
  blurCacheValid = false;
  noiseCacheKey.radius = -1;
}

bool ProcessImage::reacquireGpuState(const eng::Image* image) {
  return setImage(image, marginLeft_, marginRight_, marginTop_, marginBottom_);
}

eng::Sprite* ProcessImage::displayNode() const {
  return dstRenderTexture ? dstRenderTexture->sprite() : nullptr;
}

// ---------------------------------------------------------------------------
// The pipeline

namespace {
// The items upstream of the noise step, in key order.
struct NoiseKeyItems {
  const FixItems::Item* items[ProcessImage::kNoiseKeyItems];
  const FixItems::Item* operator[](int i) const { return items[i]; }
};
NoiseKeyItems noiseKeyItems() {
  return {{idRemoveBlur,    idDetails,        idFocus,          idRemoveBlurNoise, idFillLight,       idShadows,
           idHighlights,    idExposure,       idGamma,          idBrightness,      idContrast,        idVibrance,
           idSoftness,      idSaturation,     idTemperature,    idTint,            idCyanRed,         idMagentaGreen,
           idYellowBlue,    idHue,            idFixMotionBlur,  idFixMotionAngle,  idFixMotionLength, idFixBlur,
           idFixBlurRadius, idAddBlur,        idAddBlurRadius,  idAddMotionBlur,   idAddMotionAngle,  idAddMotionLength,
           idFixDetailsNoise}};
}
}  // namespace

bool ProcessImage::noiseKeyMatches(int radius) const {
  const NoiseKeyItems keyItems = noiseKeyItems();
  if (noiseCacheKey.radius != radius) return false;
  for (int i = 0; i < kNoiseKeyItems; ++i)
    if (noiseCacheKey.values[i] != val(keyItems[i])) return false;
  return true;
}

void ProcessImage::storeNoiseKey(int radius) {
  const NoiseKeyItems keyItems = noiseKeyItems();
  noiseCacheKey.radius = radius;
  for (int i = 0; i < kNoiseKeyItems; ++i) noiseCacheKey.values[i] = val(keyItems[i]);
}

void ProcessImage::buildDetailLayers() {
  for (bool& v : blurLayerValid) v = false;
  buildDetailLayers(kAllDetailLayers);
}

void ProcessImage::buildDetailLayers(unsigned layers) {
  int n = maxValidBlurRadius - 1;
  int c = std::min(n, 4);
  // All layers come from the HSL image, the current result: the mask pass
  // moves it to src, and src keeps it through the layer passes.
  if (layers & kMaskLayer) {
    renderNoiseMaskIntoLyr1(c, c / 2, 1);
    if (executesOnce_) {
      // Nothing is shown and the layers are built once, so four targets
      // of the image's size are enough where five were: the high pass in
      // lyr2 and the last median in dst are spent, so the mask goes into
      // the cache through dst while lyr2 gives its memory back, and lyr1
      // gives its own once the mask is in (the next pass that draws into
      // either allocates it again; every pass draws its target whole). The
      // driver lets go of a texture once a draw has replaced it, and the
      // allocator, whose thresholds the decoder raised, keeps freed pages
      // until it is trimmed.
      lyr2RenderTexture->releaseStorage();
      releaseDriverReferences();
      malloc_trim(0);
      renderWithShaderCopyResult(lyr1RenderTexture, blurCacheRenderTexture, 3, dstRenderTexture);
      lyr1RenderTexture->releaseStorage();
      releaseDriverReferences();
      malloc_trim(0);
    } else {
      renderWithShaderCopyResult(lyr1RenderTexture, blurCacheRenderTexture, 3);
    }
  } else {
    moveResultToSource();
  }
  if (layers & kSharpLayer) {
    renderWithShaderBlurLayer(std::min(n, 5), -1, 0, 0);
    renderWithShaderCopyResult(dstRenderTexture, blurCacheRenderTexture, 0);
  }
  if (layers & kEdgeLayer) {
    renderWithShaderBlurLayer(std::min(n, 20), -1, 0.8f, 0.8f);
    renderWithShaderCopyResult(dstRenderTexture, blurCacheRenderTexture, 1);
  }
  if (layers & kFlatLayer) {
    renderWithShaderBlurLayer(std::min(n, 8), -1, 0, -0.5f);
    renderWithShaderCopyResult(dstRenderTexture, blurCacheRenderTexture, 2);
  }
  for (int i = 0; i < 4; ++i)
    if (layers & (1u << i)) blurLayerValid[i] = true;
}

void ProcessImage::execute() {
  eng::log("Base Execute Called");
  if (imageLetGo_) {
    eng::log("ProcessImage::execute: the photo was let go after its first execution");
    return;
  }
  start = eng::clock::wallNanos();
  // Every chained pass swaps the two targets, so the result ends in the
  // displayed target when their number is even. A pointwise look's passes
  // are known before they are drawn: when they are odd in number, the chain
  // starts from the other target and its last pass draws into the
  // displayed one, without the copy below (a live drag on a lights slider
  // saves a fifth of its frame). Not for an engine that executes once,
  // which may hold its photo in the destination target.
  if (!executesOnce_ && dstRenderTexture == originalDstRenderTexture && srcRenderTexture && pointwiseOnly() &&
      pointwisePassCount() % 2 == 1)
    std::swap(srcRenderTexture, dstRenderTexture);
  releasesImageOnceRead_ = executesOnce_;
  drawPasses();
  releasesImageOnceRead_ = false;
  // The result must end in the displayed target.
  if (dstRenderTexture != originalDstRenderTexture) renderWithShader(stateCopy, false, true);

  long ms = millisSinceStart();
  eng::log("Execute timeTaken: %ld", ms);
  gai_timing("Execute", ms, "");
}

// Why a table gives the program's bytes: both programs read two bytes of
// their texel and nothing else (lights the saturation and lightness, to
// write them; colours the hue and the saturation, each for itself) and
// pass the third on. Drawn over a picture holding every pair of those
// bytes, the program writes, for each pair, what it writes for any texel
// holding that pair; the lookup reads that entry (nearest, at its centre)
// and writes it, with the third byte passed on as the program passes it.
// The pairs sit at texel (x, y) = (y, x, y): lights reads (x, y) from green
// and blue, colours (y, x) from red and green.
//
// The pictures are 257 on a side, with a row and a column that nothing
// looks up: the driver's code for a program depends on whether the sides
// of its pictures are powers of two and on their filtering, so the
// programs draw the tables in the state in which they draw the photo's
// working targets (neither side a power of two, filtered: at a texel's
// centre that is the texel itself), which the warm-up gives them.
eng::RenderTarget* ProcessImage::currentTable(eng::ProgramState* program, eng::RenderTarget*& table,
                                              std::vector<float>& tableKey, const std::vector<float>& values) {
  if (!program || !tableLookupProgram() || !tablePairs()) return nullptr;
  if (!table) {
    table = newTarget(kTableSide, kTableSide);
    if (table) table->texture()->setAliased(true);  // the lookup reads one entry
    tableKey.clear();
  }
  if (table && tableKey != values) {
    renderWithShader(program, tablePairsRenderTexture, table);
    tableKey = values;
  }
  return table;
}

void ProcessImage::drawThroughTable(eng::ProgramState* program, eng::RenderTarget*& table,
                                    std::vector<float>& tableKey, const std::vector<float>& values,
                                    bool indexedByRed) {
  if (eng::RenderTarget* current = currentTable(program, table, tableKey, values)) {
    eng::ProgramState* lookup = tableLookupProgram();
    lookup->setTexture("texture1", current->texture()->id());
    lookup->setFloat("fromRed", indexedByRed ? 1.0f : 0.0f);
    renderWithShader(lookup, false, true);
    return;
  }
  // Without the lookup (it did not build, or no memory for a table) the
  // program draws the picture itself: the same bytes.
  renderWithShader(program, false, true);
}

bool ProcessImage::tablePairs() {
  if (tablePairsRenderTexture) return true;
  eng::PixelBytes texels(size_t(kTableSide) * kTableSide * 4, 255);
  uint8_t* p = texels.data();
  for (int y = 0; y < kTableSide; ++y)
    for (int x = 0; x < kTableSide; ++x, p += 4) {
      if (x > 255 || y > 255) continue;
      p[0] = uint8_t(y);
      p[1] = uint8_t(x);
      p[2] = uint8_t(y);
    }
  eng::Image pairs;
  pairs.initWithBuffer(std::move(texels), kTableSide, kTableSide, 4);
  tablePairsRenderTexture = newTarget(kTableSide, kTableSide);
  if (!tablePairsRenderTexture || !tablePairsRenderTexture->upload(pairs)) {
    releaseInto(tablePairsRenderTexture);
    return false;
  }
  return true;
}

bool ProcessImage::lookupsWithToRGB() const {
  // The fix blur and fix motion blur passes come between the lookups and
  // the return to RGB.
  const bool between = (upd(idFixBlur) || upd(idFixMotionBlur)) && blurAvailable();
  return (lightsInUse() || colorsInUse()) && !between && tableLookupProgram() && toRGBThroughTablesProgram();
}

int ProcessImage::pointwisePassCount() const {
  // As drawPasses draws them: fromRGB, the lookups and toRGB (in one pass
  // or apart), the RGB pass.
  const int tones = lookupsWithToRGB() ? 1 : int(lightsInUse()) + int(colorsInUse()) + 1;
  return 1 + tones + int(inRGBInUse());
}

void ProcessImage::drawPasses() {
  // The input image becomes the current result. When the first pass is the
  // conversion to HSL it reads the image itself: a copy into a render
  // target changes no byte, so it would only move the same data.
  bool detailUp = (upd(idFocus) && val(idFocus) >= 0.5f) || (upd(idDetails) && val(idDetails) >= 0.5f) ||
                  upd(idRemoveBlur);
  bool detailFirst = detailUp && blurAvailable(), detailNoiseFirst = upd(idFixDetailsNoise) && blurAvailable();
  bool hslFromImage = !detailFirst && !detailNoiseFirst;
  if (!hslFromImage) {
    renderWithShader(stateCopy, true, true);
    imageRead();
  }

  // Detail, focus and blur removal from the cached detail layers.
  if (detailFirst) {
    renderWithShader(stateFromRGB, false, true);
    const float sc0 = 2 * val(idFocus) - 1, sc1 = 2 * val(idDetails) - 1, sc2 = val(idRemoveBlur);
    const float nf = 1.5f * val(idRemoveBlurNoise);
    // A layer mixed in with a weight of exactly 0 cannot change the result
    // (the combiner takes mix(s, layer, 0) = s), so only the layers with a
    // non-zero weight are built.
    unsigned needed = (sc0 != 0 ? kSharpLayer : 0u) | (sc1 != 0 ? kEdgeLayer : 0u) |
                      (sc2 != 0 ? kFlatLayer : 0u) | (nf != 0 ? kMaskLayer : 0u);
    if (!blurCacheValid) for (bool& v : blurLayerValid) v = false;
    unsigned missing = 0;
    for (int i = 0; i < 4; ++i)
      if ((needed & (1u << i)) && !blurLayerValid[i]) missing |= 1u << i;
    if (missing) {
      int64_t t0 = eng::clock::wallNanos();
      buildDetailLayers(missing);
      blurCacheValid = true;
      long ms = long((eng::clock::wallNanos() - t0) / 1000000);
      eng::log("BlurCache timeTaken: %ld", ms);
      gai_timing("BlurCache", ms, "");
    }
    if (eng::ProgramState* s = stateBlendGreaterImpactBlurNoise) {
      s->setTexture("texture1", blurCacheRenderTexture ? blurCacheRenderTexture->texture()->id() : 0);
      s->setFloat("sc0", sc0);
      s->setFloat("sc1", sc1);
      s->setFloat("sc2", sc2);
      s->setFloat("nf", nf);
    }
    // Either way the pass reads the HSL image: after a build it is in src,
    // otherwise the swap brings it there.
    renderWithShader(stateBlendGreaterImpactBlurNoise, false, missing == 0);
    renderWithShader(stateToRGB, false, true);
  }

  if (detailNoiseFirst)
    renderWithShaderBlur(int(double(idFixNoiseRadius->getSnapped()) / 1.5), val(idFixDetailsNoise), 1.0f, 1.0f);

  renderWithShader(stateFromRGB, hslFromImage, true);
  if (hslFromImage) imageRead();

  std::vector<float> lightsValues, colorsValues;  // empty: not in use
  if (lightsInUse()) {
    lightsValues = {val(idFillLight), val(idHighlights), val(idShadows), val(idExposure),
                    val(idBrightness), val(idGamma),      val(idContrast)};
    if (eng::ProgramState* s = stateLights) {
      s->setFloat("fl", lightsValues[0]);
      s->setFloat("hl", lightsValues[1]);
      s->setFloat("sh", lightsValues[2]);
      s->setFloat("ex", lightsValues[3]);
      s->setFloat("br", lightsValues[4]);
      s->setFloat("gm", lightsValues[5]);
      s->setFloat("cn", lightsValues[6]);
    }
  }
  if (colorsInUse()) {
    colorsValues = {val(idVibrance), val(idSoftness), val(idSaturation), val(idHue)};
    if (eng::ProgramState* s = stateColors) {
      s->setFloat("vi", colorsValues[0]);
      s->setFloat("so", colorsValues[1]);
      s->setFloat("sa", colorsValues[2]);
      s->setFloat("hu", colorsValues[3]);
    }
  }

  // The lookups are drawn with the return to RGB when the tables of the
  // groups in use can be drawn.
  eng::ProgramState* throughTables = lookupsWithToRGB() ? toRGBThroughTablesProgram() : nullptr;
  eng::RenderTarget* lightsTable = nullptr;
  eng::RenderTarget* colorsTable = nullptr;
  if (throughTables && !lightsValues.empty())
    lightsTable = currentTable(stateLights, lightsTableRenderTexture, lightsTableKey_, lightsValues);
  if (throughTables && !colorsValues.empty())
    colorsTable = currentTable(stateColors, colorsTableRenderTexture, colorsTableKey_, colorsValues);
  if ((!lightsValues.empty() && !lightsTable) || (!colorsValues.empty() && !colorsTable)) throughTables = nullptr;

  if (throughTables) {
    // An unused sampler reads the other table, so that both are complete.
    eng::RenderTarget* any = lightsTable ? lightsTable : colorsTable;
    throughTables->setTexture("texture1", (lightsTable ? lightsTable : any)->texture()->id());
    throughTables->setTexture("texture2", (colorsTable ? colorsTable : any)->texture()->id());
    throughTables->setFloat("lightsTable", lightsTable ? 1.0f : 0.0f);
    throughTables->setFloat("colorsTable", colorsTable ? 1.0f : 0.0f);
    renderWithShader(throughTables, false, true);
  } else {
    if (!lightsValues.empty())
      drawThroughTable(stateLights, lightsTableRenderTexture, lightsTableKey_, lightsValues, false);
    if (!colorsValues.empty())
      drawThroughTable(stateColors, colorsTableRenderTexture, colorsTableKey_, colorsValues, true);

    if (upd(idFixBlur) && blurAvailable()) {
      // The layer reads the current image from src and overwrites dst.
      moveResultToSource();
      renderWithShaderBlurLayer(snappedIndex(idFixBlurRadius), -val(idFixBlur), 0, 0);
    }

    if (upd(idFixMotionBlur) && blurAvailable())
      motionBlur(false, idFixMotionBlur, idFixMotionAngle, idFixMotionLength);

    renderWithShader(stateToRGB, false, true);
  }

  if (blurAvailable()) {
    if (upd(idDetails) && val(idDetails) < 0.5f) renderWithShaderBlur(5, 1 - 2 * val(idDetails), 1.0f, 1.0f);
    if (upd(idFocus) && val(idFocus) < 0.5f) renderWithShaderBlur(2, 1 - 2 * val(idFocus), 0, 0);
    if (upd(idAddBlur)) renderWithShaderBlur(snappedIndex(idAddBlurRadius), val(idAddBlur), 0, 0);
    if (upd(idAddMotionBlur)) motionBlur(true, idAddMotionBlur, idAddMotionAngle, idAddMotionLength);
  }

  if (inRGBInUse()) {
    if (eng::ProgramState* s = stateInRGB) {
      s->setFloat("te", val(idTemperature));
      s->setFloat("ti", val(idTint));
      s->setFloat("cr", val(idCyanRed));
      s->setFloat("mg", val(idMagentaGreen));
      s->setFloat("yb", val(idYellowBlue));
    }
    renderWithShader(stateInRGB, false, true);
  }

  bool fixNoise = upd(idFixNoise) || upd(idFixColorNoise);
  bool addNoise = drawsGrain();
  if (fixNoise || addNoise) renderWithShader(stateToYUV, false, true);

  if (fixNoise && blurAvailable()) {
    int c = snappedIndex(idFixNoiseRadius);
    // The noise layer reads the image from src and the mask from lyr1, and
    // overwrites dst.
    if (noiseKeyMatches(c)) {
      moveResultToSource();
      renderWithShader(stateCopy, noiseCacheRenderTexture, lyr1RenderTexture);
    } else {
      // Kept for a later execution of the photo, unless none will come.
      if (executesOnce_) noiseCacheKey = NoiseCacheKey();
      else storeNoiseKey(c);
      renderNoiseMaskIntoLyr1(c, int(double(c) / 1.5), 1);
      if (!executesOnce_) renderWithShader(stateCopy, lyr1RenderTexture, noiseCacheRenderTexture);
    }
    renderWithShaderNoiseLayer(val(idFixNoise), val(idFixColorNoise));
  }

  if (addNoise) {
    // Without its noise picture the pass would blend towards whatever
    // texture unit 1 holds: better no grain than a wrong one.
    eng::Texture* grain = stateAddNoise ? grainTexture() : nullptr;
    if (!grain) {
      eng::log("Execute: addNoise skipped, no noise texture");
    } else if (eng::ProgramState* s = stateAddNoise) {
      s->setTexture("texture1", grain->id());
      s->setFloat("an", 0.5f * val(idAddNoise));
      s->setFloat("acn", float(0.66 * double(val(idAddColorNoise))));
      renderWithShader(s, false, true);
    }
  }

  if (fixNoise || addNoise) renderWithShader(stateFromYUV, false, true);
}

void ProcessImage::imageRead() {
  // The rest of the passes draw from targets only.
  if (!releasesImageOnceRead_ || !imageTexture) return;
  imageLetGo_ = true;
  // A photo uploaded into a target is drawn over by the passes that follow.
  if (!imageTexture->releaseStorage()) return;
  // The driver frees it at a finished next draw, and the allocator keeps
  // the pages of a block that the targets to come do not fit in.
  releaseDriverReferences();
  malloc_trim(0);
}

bool ProcessImage::drawsGrain() const { return upd(idAddNoise) || upd(idAddColorNoise); }

void ProcessImage::showOriginal(bool show) {
  if (show) {
    renderWithShader(stateCopy, false, true);
    renderWithShader(stateCopy, true, true);
  } else {
    renderWithShader(stateCopy, false, false);
  }
}

eng::Image* ProcessImage::getImage() const {
  if (!dstRenderTexture) return nullptr;
  // Drawn through the quad, the image sits in GL order exactly as uploaded,
  // so the rows read back top row first without a flip.
  eng::Image pixels = dstRenderTexture->readPixels();
  if (!pixels.hasPixels()) return nullptr;
  return new eng::Image(std::move(pixels));
}

// ---------------------------------------------------------------------------
// State and zoom

void ProcessImage::resetState() {
  eng::log("ProcessImage::resetState");
  if (mPinchZoomListener) {
    ZoomPanState& s = mPinchZoomListener->control.state;
    s.zoom = 1.0f;
    s.panX = 0.5f;
    s.panY = 0.65f;
  }
  if (fixItems)
    for (FixItems::Item* item : fixItems->items) item->value = item->doSnap(item->defaultValue);
}

void ProcessImage::setZoom(bool in) {
  if (!mPinchZoomListener) return;
  ZoomPanState& s = mPinchZoomListener->control.state;
  s.zoom = std::max(s.zoom * (in ? 1.2f : 0.8f), 1.0f);
  mPinchZoomListener->control.limitZoom();
  mPinchZoomListener->updateSprite();
}

void ProcessImage::pinchZoomEnable(bool on) {
  if (mPinchZoomListener) mPinchZoomListener->setEnabled(on);
}

void ProcessImage::updateFling() {
  if (mPinchZoomListener) mPinchZoomListener->control.mUpdateRunnable();
}

// ---------------------------------------------------------------------------
// Static helpers

int ProcessImage::workingSide() {
  int limit = eng::device::maxTextureSize();
  if (limit <= 0 || limit > kMaxWorkingSide) limit = kMaxWorkingSide;
  return limit;
}

eng::Image* ProcessImage::resize(eng::Image* image, int /*orientation*/, std::shared_ptr<eng::RowGate> rowsComing) {
  eng::log("ProcessImage::resize");
  start = eng::clock::wallNanos();
  if (!image) return nullptr;
  const int limit = workingSide();
  if (image->width() > limit || image->height() > limit) {
    eng::log("ProcessImage::resizing");
    image = resample(image, limit, "lanczos3", std::move(rowsComing));
  } else {
    eng::log("ProcessImage::resizing skipped");
  }
  eng::log("Resize timeTaken: %ld", millisSinceStart());
  long ms = millisSinceStart();
  eng::log("Resize+ExifRotate timeTaken: %ld", ms);
  gai_timing("ResizeRotate", ms, "");
  return image;
}

void ProcessImage::logMemoryUsage(const std::string& tag) { ::logMemoryUsage(tag); }
