// The processing engine: owns the adjustment model and turns its values into
// the displayed image.
//
// setImage() uploads a photo, rebuilds the shader registry and the render
// targets and runs execute() once. execute() starts again from the input
// image every time and draws, in one fixed order, each group of passes whose
// items differ from their defaults:
//
//   copy -> [detail / focus / blur removal] -> [noise-aware blur]
//        -> fromRGB -> [lights] -> [colors] -> [sharpen] -> [fix motion]
//        -> toRGB -> [details-, focus-] -> [add blur] -> [add motion]
//        -> [inRGB] -> [toYUV -> fix noise -> add noise -> fromYUV]
//        -> copy into the displayed target when the result ended elsewhere
//
// Two caches survive between executions: the detail layers of the input
// image (blurCacheRenderTexture, one per channel, each built when an item
// first gives it a weight and valid until the next setImage) and the noise
// mask (noiseCacheRenderTexture, valid while noiseCacheKey holds). The
// lights and colours passes are lookups in tables of their programs
// (lightsTableRenderTexture, colorsTableRenderTexture: 257 x 257, drawn
// when their values change), which give the programs' own bytes for a
// fraction of their arithmetic.
//
// GL thread only. The instance is a singleton (create / instance / clean;
// reuse keeps it, with its registry, for the next photo of a batch);
// the GPU state it drives is process-wide (gpu_state.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/row_gate.h"
#include "engine/sprite.h"
#include "model/fix_items.h"

namespace eng {
class ProgramState;
class RenderTarget;
}  // namespace eng

class ProcessImage {
 public:
  // Destroys the previous instance, if any, and builds a new one on `image`
  // (not taken over: the caller keeps it). Without `executeNow` the first
  // execution is left to the caller, for one that sets values and executes
  // at once: the execution at rest would draw a picture nobody sees (every
  // execution starts again from the input image, and one at rest builds no
  // cache), so the result is the same without it.
  static ProcessImage* create(const eng::Image* image, bool executeNow = true);
  // The same for a caller that executes each photo once (the command line):
  // nothing is executed at the load, the noise mask, which only a later
  // execution of the same photo could read, is neither kept nor given
  // memory, and the photo never takes memory beside both targets. An RGBA
  // photo is uploaded into the target the first pass reads, which the
  // passes then draw over; another gets a texture of its own, which gives
  // its memory back once the first pass has read it, before the layers take
  // theirs. A second execution of the photo has nothing to start from: it
  // draws nothing and logs why. `afterUpload`, when given, runs once the
  // photo is on the GPU and before the second target is made: a caller
  // that reads nothing of the picture afterwards frees it there.
  using AfterUpload = std::function<void()>;
  static ProcessImage* createForOneExecution(const eng::Image* image, AfterUpload afterUpload = nullptr);
  // The same for the next of many photos (a batch of the command line):
  // the instance stays, and with it the shader registry of its first load
  // (a load within one context hands out the same programs, limits and
  // radius configuration every time), whether it executes once, and the
  // two targets every execution draws whole, when the new image has their
  // size. Every item goes back to the state create() leaves it in, so the
  // photo is processed exactly as by a new instance. create() when there is
  // no instance or its image never loaded.
  static ProcessImage* reuse(const eng::Image* image, bool executeNow = true, AfterUpload afterUpload = nullptr);
  static ProcessImage* instance() { return _instance; }
  static void clean();

  // Reduces an opened photo to the texture limit (min(GL maximum texture
  // size, 2830) on the longer side) with "lanczos3". Takes the image over and
  // returns it, or a new reduced image (the input is then deleted).
  // `orientation` has no effect. With `rowsComing`, the image's rows are
  // still being decoded: a reduction reads each as it comes (resample), an
  // image within the limit comes back with its rows still coming.
  static eng::Image* resize(eng::Image* image, int orientation, std::shared_ptr<eng::RowGate> rowsComing = nullptr);
  // That limit: the longer side of a working picture (needs the GL context).
  static int workingSide();
  // Logs "<tag>, NativeHeapSize: <MiB in use>".
  static void logMemoryUsage(const std::string& tag);

  // Wall-clock nanoseconds from which execute, setImage and resize time
  // themselves. GL thread.
  static int64_t start;

  ~ProcessImage();
  ProcessImage(const ProcessImage&) = delete;
  ProcessImage& operator=(const ProcessImage&) = delete;

  // `image` is RGB or RGBA and is not taken over; the ints are the view
  // margins covered by other UI, handed to the pinch zoom. false when there
  // is nothing to process (no pixels: every GPU resource stays as it was) or
  // when the texture or a render target cannot be made (a lost context, no
  // GPU memory: then no GPU resource is left, displayNode() is null and
  // nothing is executed until the next setImage succeeds).
  bool setImage(const eng::Image* image, int left, int right, int top, int bottom);
  void execute();
  // Draws all four detail layers of the HSL image (the current result) into
  // blurCacheRenderTexture; execute builds only the layers its items read.
  void buildDetailLayers();
  // The layers of the cache, one per channel, as bits of `layers`.
  static constexpr unsigned kSharpLayer = 1u;  // r: sharpened
  static constexpr unsigned kEdgeLayer = 2u;   // g: sharpened, edge-aware
  static constexpr unsigned kFlatLayer = 4u;   // b: sharpened, flat-protecting
  static constexpr unsigned kMaskLayer = 8u;   // a: noise mask
  static constexpr unsigned kAllDetailLayers = 15u;
  void buildDetailLayers(unsigned layers);
  // true: show the unprocessed input (the result survives in
  // srcRenderTexture); false: copy srcRenderTexture back into the display.
  void showOriginal(bool show);
  // The sprite of the displayed target; replaced by every setImage.
  eng::Sprite* displayNode() const;
  // A new RGBA image of the result, top row first, in the orientation of the
  // input image. The caller owns it. Null when there is no result.
  eng::Image* getImage() const;

  // Full-size rendering (full_size_render.cpp). The working image is a
  // reduction of the photo; adjustments whose passes map every pixel to a
  // new value from that pixel alone give the same look at any size, so the
  // photo can be processed at its own size instead of scaling the result up.
  //
  // true when every item away from its default is one of the lights,
  // colours, white balance, RGB channels or hue (no blur, sharpening, focus,
  // motion or noise item, nor one of their radii, lengths or angles).
  bool pointwiseOnly() const;
  // true when execute() draws the grain (add noise or add colour noise is
  // away from its default), which reads grainTexture() (shader_registry.h).
  bool drawsGrain() const;
  // Whether the item of that catalogue name ("idExposure") is one of those,
  // known without an engine; false for a name that is none.
  static bool pointwiseItemNamed(const std::string& name);
  // true when some item is away from its default (execute draws more than
  // the colour-layout round trip).
  bool anyAdjustment() const;
  // Draws `upright` through the passes execute() would draw, in square
  // tiles of `tileSide` (0: bands across it of about a megapixel), never
  // more than the GL maximum texture size on a side, and returns a new RGB picture of its
  // size, top row first. The working image, its targets and the displayed
  // result are left as they were. Null when not pointwiseOnly(), when
  // `upright` has no pixels, or when the GL objects cannot be made.
  // FullSizeRender (full_size_render.h) is the same render in steps.
  eng::Image* renderFullSize(const eng::Image& upright, int tileSide = 0);
  // The same drawn over `upright` when it is RGB: the result takes its
  // pixels over and `upright` is left empty, so no second picture of its
  // size exists. An RGBA `upright` stays as it is, and one that is refused
  // (null, as above) is untouched.
  eng::Image* renderFullSizeInPlace(eng::Image& upright, int tileSide = 0);
  // Zoom 1, pan (0.5, 0.65) and every item back to its default; no execute.
  void resetState();
  void setZoom(bool in);
  void pinchZoomEnable(bool on);
  void updateFling();
  // Releases imageTexture, srcRenderTexture, both layers and both caches.
  // Their memory goes once the autorelease pool lets go of them and
  // releaseDriverReferences() (render_passes.h) has run.
  void releaseGLResources();
  // Gives back the memory of the two scratch layers, which hold nothing
  // between executions; the next pass that draws into one allocates it
  // again. The save calls it once the result is read back, so the layers
  // are not resident beside the full-size picture.
  static void releaseScratchLayers();
  // Gives back the memory of the displayed target, for a caller that shows
  // nothing once it has read the result back (the command line): the
  // target stays, and its next draw allocates it anew, content undefined.
  static void releaseDisplayedStorage();

  // After a lost GL context: every GL name of the engine is stale. Forgets
  // them without deleting (they may name new objects in the new context).
  void forgetGpuState();
  // Rebuilds all GPU state from `image` with the margins of the last
  // setImage, keeping the adjustment values, and executes once; false as
  // setImage.
  bool reacquireGpuState(const eng::Image* image);

  // The adjustment model (owned).
  FixItems* fixItems = nullptr;
  // The set whose items the editor's sliders show; set by the editor.
  FixItems::Set* selectedSet = nullptr;

  // blurCacheRenderTexture belongs to the current image; false invalidates
  // every layer. Within a valid cache, blurLayerValid says which channels
  // (r, g, b, a) have been built.
  bool blurCacheValid = false;
  bool blurLayerValid[4] = {false, false, false, false};
  // The inputs of the cached noise mask: median radius index and the values
  // of the 31 items upstream of the noise step (detail noise included: it
  // blurs the image the mask is computed from).
  static constexpr int kNoiseKeyItems = 31;
  struct NoiseCacheKey {
    int radius = -1;
    float values[kNoiseKeyItems];
    NoiseCacheKey() { for (float& v : values) v = -1.0f; }
  };
  NoiseCacheKey noiseCacheKey;

 private:
  friend class FullSizeRender;  // draws the passes into its tiles
  // The first pass has read the photo (see createForOneExecution).
  void imageRead();
  ProcessImage(const eng::Image* image, bool executeNow, bool executesOnce, AfterUpload afterUpload);
  // The passes of execute() from the input image to the result, which ends
  // in dstRenderTexture (not necessarily the displayed target).
  void drawPasses();
  // How many chained passes drawPasses draws for a pointwiseOnly() look
  // (each of them swaps the targets).
  int pointwisePassCount() const;
  // The lights or colours pass, `program` with its uniforms set to
  // `values`: a lookup in `table` (made at the first call, and drawn again
  // whenever `values` differ from the `tableKey` it was drawn with), the
  // program's own bytes (see the .cpp). indexedByRed: the colours table.
  void drawThroughTable(eng::ProgramState* program, eng::RenderTarget*& table, std::vector<float>& tableKey,
                        const std::vector<float>& values, bool indexedByRed);
  // drawThroughTable's table, current for `values`; null when the lookup
  // cannot be drawn (it did not build, or no memory for a table).
  eng::RenderTarget* currentTable(eng::ProgramState* program, eng::RenderTarget*& table, std::vector<float>& tableKey,
                                  const std::vector<float>& values);
  // Whether the lookups of the lights and colours tables are drawn with the
  // return to RGB in one pass (toRGBThroughTablesProgram; the same bytes
  // as the lookups and toRGB apart): when one of the two groups is in use
  // and no pass comes between them, and both programs built.
  bool lookupsWithToRGB() const;
  // tablePairsRenderTexture, made at the first call; false without it.
  static bool tablePairs();
  static constexpr int kTableSide = 257;  // every byte, and a side that is no power of two (see the .cpp)
  std::vector<float> lightsTableKey_, colorsTableKey_;  // empty: the table is not drawn
  bool noiseKeyMatches(int radius) const;
  void storeNoiseKey(int radius);

  // An item as create() leaves it: its default, base, value and steps.
  struct LoadedItem {
    float snapTolerance, baseValue, defaultValue, value, snapSteps;
  };

  static ProcessImage* _instance;
  std::vector<LoadedItem> loadedItems_;  // every item, after the constructor's load
  bool constructing_ = false;            // set only while the constructor loads
  bool reusing_ = false;                 // set only while reuse() loads
  int marginLeft_ = 0, marginRight_ = 0, marginTop_ = 0, marginBottom_ = 0;
  bool skipExecuteOnLoad_ = false;  // set only while the constructor or reuse() loads
  AfterUpload afterUpload_;          // set only while the constructor or reuse() loads
  bool executesOnce_ = false;        // createForOneExecution
  bool releasesImageOnceRead_ = false;  // set only while an execution of executesOnce_ draws
  bool imageLetGo_ = false;             // imageRead() let the photo go
};
