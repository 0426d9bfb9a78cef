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

// Clears `items` and fills it with 4 groups, 13 sets and 36 items, setting
// every handle.
void createMenu(FixItems& items);

extern FixItems::Item* idFillLight;
extern FixItems::Item* idShadows;
extern FixItems::Item* idHighlights;
extern FixItems::Item* idExposure;
extern FixItems::Item* idGamma;
extern FixItems::Item* idBrightness;
extern FixItems::Item* idContrast;
extern FixItems::Item* idVibrance;
extern FixItems::Item* idSoftness;
extern FixItems::Item* idSaturation;
extern FixItems::Item* idTemperature;
extern FixItems::Item* idTint;
extern FixItems::Item* idCyanRed;
extern FixItems::Item* idMagentaGreen;
extern FixItems::Item* idYellowBlue;
extern FixItems::Item* idHue;
extern FixItems::Item* idRemoveBlur;
extern FixItems::Item* idDetails;
extern FixItems::Item* idFocus;
extern FixItems::Item* idRemoveBlurNoise;
extern FixItems::Item* idFixMotionBlur;
extern FixItems::Item* idFixMotionAngle;
extern FixItems::Item* idFixMotionLength;
extern FixItems::Item* idFixBlur;
extern FixItems::Item* idFixBlurRadius;
extern FixItems::Item* idAddBlur;
extern FixItems::Item* idAddBlurRadius;
extern FixItems::Item* idAddMotionBlur;
extern FixItems::Item* idAddMotionAngle;
extern FixItems::Item* idAddMotionLength;
extern FixItems::Item* idFixNoise;
extern FixItems::Item* idFixColorNoise;
extern FixItems::Item* idFixDetailsNoise;
extern FixItems::Item* idFixNoiseRadius;
extern FixItems::Item* idAddNoise;
extern FixItems::Item* idAddColorNoise;
