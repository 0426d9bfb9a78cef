// The fixed catalogue of adjustments and the handles through which the
// processing engine, the shader registry and the editor reach its items.
//
//   idLights       lights (fill light, shadows, highlights, details),
//                  exposure (exposure, gamma, brightness, contrast)
//   idColors       vibrance, white balance, colours, hue
//   idRemoveBlur   blur removal, motion-blur removal, sharpen, add blur,
//                  add motion blur
//   idRemoveNoise  noise removal, add noise
//
// Process-wide state: the 36 handles below point into the FixItems given to
// the last createMenu() call (the processing engine's). They are null until
// it runs and overwritten when it runs again; they dangle once that
// container is cleared. Written and read on the GL thread only.
#pragma once
#include "model/fix_items.h"

// How an item is made and shown, beyond its default and steps:
//
// | kind      | primary | shown as                | base            |
// |-----------|---------|-------------------------|-----------------|
// | Primary   | yes     | signed steps            | the default     |
// | Parameter | no      | signed steps            | the default     |
// | Angle     | no      | degrees, 0 to 180       | the default (0) |
// | Count     | no      | steps counted from 0    | 0               |
//
// Counts are the lengths and radii: their labels start at 0 while their
// defaults sit mid-range, and the shader registry later replaces their steps
// and defaults with what the device's driver compiled.
enum class ItemKind { Primary, Parameter, Angle, Count };

// The catalogue in creation order, which is the menu order and the order of
// the history list. Rows:
//
//   GROUP("identifier")          a top-level menu entry
//   SET("identifier")            a menu entry of the group above
//   ITEM(handle, "identifier", default, steps, kind)
//                                a slider of the set above
//
// An item's handle declaration, its creation in createMenu() and its entry
// in kItemHandles all come from its one row here. Identifiers repeat across
// sets ("idRadius", "idDetails" ...); the handles never do.
#define ORVELLA_CATALOGUE(GROUP, SET, ITEM)                                     \
  GROUP("idLights")                                                             \
  SET("idLights")                                                               \
  ITEM(idFillLight,        "idFillLight",        0.5f,  100, Primary)           \
  ITEM(idShadows,          "idShadows",          0.5f,  100, Primary)           \
  ITEM(idHighlights,       "idHighlights",       0.5f,  100, Primary)           \
  SET("idExposure")                                                             \
  ITEM(idExposure,         "idExposure",         0.5f,  100, Primary)           \
  ITEM(idGamma,            "idGamma",            0.5f,  100, Primary)           \
  ITEM(idBrightness,       "idBrightness",       0.5f,  100, Primary)           \
  ITEM(idContrast,         "idContrast",         0.5f,  100, Primary)           \
  GROUP("idColors")                                                             \
  SET("idVibrance")                                                             \
  ITEM(idVibrance,         "idVibrance",         0,     100, Primary)           \
  ITEM(idSoftness,         "idSoftness",         0,     100, Primary)           \
  ITEM(idSaturation,       "idSaturation",       0.5f,  100, Primary)           \
  SET("idWhiteBalance")                                                         \
  ITEM(idTemperature,      "idTemperature",      0.5f,  100, Primary)           \
  ITEM(idTint,             "idTint",             0.5f,  100, Primary)           \
  SET("idColors")                                                               \
  ITEM(idCyanRed,          "idCyanRed",          0.5f,  100, Primary)           \
  ITEM(idMagentaGreen,     "idMagentaGreen",     0.5f,  100, Primary)           \
  ITEM(idYellowBlue,       "idYellowBlue",       0.5f,  100, Primary)           \
  SET("idHue")                                                                  \
  ITEM(idHue,              "idHue",              0.5f,  100, Primary)           \
  GROUP("idRemoveBlur")                                                         \
  SET("idRemoveBlur")                                                           \
  ITEM(idRemoveBlur,       "idRemoveBlur",       0,     100, Primary)           \
  ITEM(idDetails,          "idDetails",          0.5f,  100, Primary)           \
  ITEM(idFocus,            "idFocus",            0.5f,  100, Primary)           \
  ITEM(idRemoveBlurNoise,  "idRemoveNoise",      0.25f, 100, Parameter)         \
  SET("idRemoveMotionBlur")                                                     \
  ITEM(idFixMotionBlur,    "idRemoveMotionBlur", 0,     100, Primary)           \
  ITEM(idFixMotionAngle,   "idAngle",            0,     100, Angle)             \
  ITEM(idFixMotionLength,  "idLength",           0.5f,  20,  Count)             \
  SET("idSharpen")                                                              \
  ITEM(idFixBlur,          "idSharpen",          0,     100, Primary)           \
  ITEM(idFixBlurRadius,    "idRadius",           0.5f,  20,  Count)             \
  SET("idAddBlur")                                                              \
  ITEM(idAddBlur,          "idAddBlur",          0,     100, Primary)           \
  ITEM(idAddBlurRadius,    "idRadius",           1,     20,  Count)             \
  SET("idAddMotionBlur")                                                        \
  ITEM(idAddMotionBlur,    "idAddMotionBlur",    0,     100, Primary)           \
  ITEM(idAddMotionAngle,   "idAngle",            0,     100, Angle)             \
  ITEM(idAddMotionLength,  "idLength",           1,     20,  Count)             \
  GROUP("idRemoveNoise")                                                        \
  SET("idRemoveNoise")                                                          \
  ITEM(idFixNoise,         "idRemoveNoise",      0,     100, Primary)           \
  ITEM(idFixColorNoise,    "idRemoveColorNoise", 0,     100, Primary)           \
  ITEM(idFixDetailsNoise,  "idDetails",          0,     100, Primary)           \
  ITEM(idFixNoiseRadius,   "idRadius",           1,     20,  Count)             \
  SET("idAddNoise")                                                             \
  ITEM(idAddNoise,         "idAddNoise",         0,     100, Primary)           \
  ITEM(idAddColorNoise,    "idAddColorNoise",    0,     100, Primary)

// The set that shows idDetails after its own sliders: details sharpens from
// the lights menu too. Its parent set stays "idRemoveBlur".
inline constexpr const char kSetAlsoShowingDetails[] = "idLights";

// Clears `items` and fills it with the catalogue above, setting every
// handle; then lists idDetails in kSetAlsoShowingDetails as well and
// rebuilds the flat set list.
void createMenu(FixItems& items);

#define ORVELLA_CATALOGUE_NO_ROW(id)
#define ORVELLA_CATALOGUE_HANDLE(handle, id, defaultValue, steps, kind) extern FixItems::Item* handle;
ORVELLA_CATALOGUE(ORVELLA_CATALOGUE_NO_ROW, ORVELLA_CATALOGUE_NO_ROW, ORVELLA_CATALOGUE_HANDLE)
#undef ORVELLA_CATALOGUE_HANDLE

// Every handle by its own name ("idFillLight", "idRemoveBlurNoise" ...), in
// creation order: how a tool names an item without the menu's duplicates.
struct ItemHandle {
  const char* name;
  FixItems::Item** item;
};

#define ORVELLA_CATALOGUE_HANDLE(handle, id, defaultValue, steps, kind) {#handle, &handle},
inline constexpr ItemHandle kItemHandles[] = {
    ORVELLA_CATALOGUE(ORVELLA_CATALOGUE_NO_ROW, ORVELLA_CATALOGUE_NO_ROW, ORVELLA_CATALOGUE_HANDLE)};
#undef ORVELLA_CATALOGUE_HANDLE
#undef ORVELLA_CATALOGUE_NO_ROW
