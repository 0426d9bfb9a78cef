#include "model/catalogue.h"

FixItems::Item* idFillLight = nullptr;
FixItems::Item* idShadows = nullptr;
FixItems::Item* idHighlights = nullptr;
FixItems::Item* idExposure = nullptr;
FixItems::Item* idGamma = nullptr;
FixItems::Item* idBrightness = nullptr;
FixItems::Item* idContrast = nullptr;
FixItems::Item* idVibrance = nullptr;
FixItems::Item* idSoftness = nullptr;
FixItems::Item* idSaturation = nullptr;
FixItems::Item* idTemperature = nullptr;
FixItems::Item* idTint = nullptr;
FixItems::Item* idCyanRed = nullptr;
FixItems::Item* idMagentaGreen = nullptr;
FixItems::Item* idYellowBlue = nullptr;
FixItems::Item* idHue = nullptr;
FixItems::Item* idRemoveBlur = nullptr;
FixItems::Item* idDetails = nullptr;
FixItems::Item* idFocus = nullptr;
FixItems::Item* idRemoveBlurNoise = nullptr;
FixItems::Item* idFixMotionBlur = nullptr;
FixItems::Item* idFixMotionAngle = nullptr;
FixItems::Item* idFixMotionLength = nullptr;
FixItems::Item* idFixBlur = nullptr;
FixItems::Item* idFixBlurRadius = nullptr;
FixItems::Item* idAddBlur = nullptr;
FixItems::Item* idAddBlurRadius = nullptr;
FixItems::Item* idAddMotionBlur = nullptr;
FixItems::Item* idAddMotionAngle = nullptr;
FixItems::Item* idAddMotionLength = nullptr;
FixItems::Item* idFixNoise = nullptr;
FixItems::Item* idFixColorNoise = nullptr;
FixItems::Item* idFixDetailsNoise = nullptr;
FixItems::Item* idFixNoiseRadius = nullptr;
FixItems::Item* idAddNoise = nullptr;
FixItems::Item* idAddColorNoise = nullptr;

void createMenu(FixItems& items) {
  items.clear();
  // Creation order is the menu order and the order of the history list.
  // Lengths and radii label from 0 (setBaseValue) while their defaults sit
  // mid-range; the shader registry later replaces their steps and defaults
  // with what the device's driver compiled.
  FixItems::Set* set = nullptr;
  FixItems::Group* group = items.newGrp("idLights");
  set = items.newSet(group, "idLights");
  FixItems::Set* lights = set;
  idFillLight = items.newItm(set, "idFillLight", 0.5f, 100, true);
  idShadows = items.newItm(set, "idShadows", 0.5f, 100, true);
  idHighlights = items.newItm(set, "idHighlights", 0.5f, 100, true);
  set = items.newSet(group, "idExposure");
  idExposure = items.newItm(set, "idExposure", 0.5f, 100, true);
  idGamma = items.newItm(set, "idGamma", 0.5f, 100, true);
  idBrightness = items.newItm(set, "idBrightness", 0.5f, 100, true);
  idContrast = items.newItm(set, "idContrast", 0.5f, 100, true);

  group = items.newGrp("idColors");
  set = items.newSet(group, "idVibrance");
  idVibrance = items.newItm(set, "idVibrance", 0, 100, true);
  idSoftness = items.newItm(set, "idSoftness", 0, 100, true);
  idSaturation = items.newItm(set, "idSaturation", 0.5f, 100, true);
  set = items.newSet(group, "idWhiteBalance");
  idTemperature = items.newItm(set, "idTemperature", 0.5f, 100, true);
  idTint = items.newItm(set, "idTint", 0.5f, 100, true);
  set = items.newSet(group, "idColors");
  idCyanRed = items.newItm(set, "idCyanRed", 0.5f, 100, true);
  idMagentaGreen = items.newItm(set, "idMagentaGreen", 0.5f, 100, true);
  idYellowBlue = items.newItm(set, "idYellowBlue", 0.5f, 100, true);
  set = items.newSet(group, "idHue");
  idHue = items.newItm(set, "idHue", 0.5f, 100, true);

  group = items.newGrp("idRemoveBlur");
  set = items.newSet(group, "idRemoveBlur");
  idRemoveBlur = items.newItm(set, "idRemoveBlur", 0, 100, true);
  idDetails = items.newItm(set, "idDetails", 0.5f, 100, true);
  idFocus = items.newItm(set, "idFocus", 0.5f, 100, true);
  idRemoveBlurNoise = items.newItm(set, "idRemoveNoise", 0.25f, 100, false);
  set = items.newSet(group, "idRemoveMotionBlur");
  idFixMotionBlur = items.newItm(set, "idRemoveMotionBlur", 0, 100, true);
  idFixMotionAngle = items.newItm(set, "idAngle", 0, 100, false);
  idFixMotionAngle->isAngle = true;
  idFixMotionLength = items.newItm(set, "idLength", 0.5f, 20, false);
  idFixMotionLength->setBaseValue(0);
  set = items.newSet(group, "idSharpen");
  idFixBlur = items.newItm(set, "idSharpen", 0, 100, true);
  idFixBlurRadius = items.newItm(set, "idRadius", 0.5f, 20, false);
  idFixBlurRadius->setBaseValue(0);
  set = items.newSet(group, "idAddBlur");
  idAddBlur = items.newItm(set, "idAddBlur", 0, 100, true);
  idAddBlurRadius = items.newItm(set, "idRadius", 1, 20, false);
  idAddBlurRadius->setBaseValue(0);
  set = items.newSet(group, "idAddMotionBlur");
  idAddMotionBlur = items.newItm(set, "idAddMotionBlur", 0, 100, true);
  idAddMotionAngle = items.newItm(set, "idAngle", 0, 100, false);
  idAddMotionAngle->isAngle = true;
  idAddMotionLength = items.newItm(set, "idLength", 1, 20, false);
  idAddMotionLength->setBaseValue(0);

  group = items.newGrp("idRemoveNoise");
  set = items.newSet(group, "idRemoveNoise");
  idFixNoise = items.newItm(set, "idRemoveNoise", 0, 100, true);
  idFixColorNoise = items.newItm(set, "idRemoveColorNoise", 0, 100, true);
  idFixDetailsNoise = items.newItm(set, "idDetails", 0, 100, true);
  idFixNoiseRadius = items.newItm(set, "idRadius", 1, 20, false);
  idFixNoiseRadius->setBaseValue(0);
  set = items.newSet(group, "idAddNoise");
  idAddNoise = items.newItm(set, "idAddNoise", 0, 100, true);
  idAddColorNoise = items.newItm(set, "idAddColorNoise", 0, 100, true);

  // Details sharpens from the lights menu too; it stays a member of the
  // blur-removal set, which is the one its label and analytics name.
  lights->items.push_back(idDetails);

  items.updateSets();
}
