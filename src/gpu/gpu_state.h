// Process-wide GPU state of the processing pipeline.
//
// Thread and lifetime: everything here belongs to the GL thread. The program
// handles and radius limits are replaced by every loadShaders(); the render
// targets by every ProcessImage::setImage(). A null handle means the program
// did not build on this driver: passes that would use it are skipped.
// After a lost GL context every GL name held here is stale; the registry and
// the engine forget them (never delete them) and build new ones.
#pragma once
#include <string>

#include "engine/program.h"
#include "engine/render_target.h"
#include "engine/texture.h"

// Set by the launch sequence when remote configuration initialised; the
// shader registry runs its remote test only then.
extern bool remoteConfigInitialized;
// Guard an alternative shader set that nothing enables.
extern bool use_trial_shaders;
extern bool compile_trial_shaders;

// Single programs.
extern eng::ProgramState* stateCopy;
extern eng::ProgramState* stateFromRGB;
extern eng::ProgramState* stateToRGB;
extern eng::ProgramState* stateToYUV;
extern eng::ProgramState* stateFromYUV;
extern eng::ProgramState* stateBlendInverted50;
extern eng::ProgramState* stateBlendLinearLights;
extern eng::ProgramState* stateBlendGreaterImpact;
extern eng::ProgramState* stateBlendGreaterImpactBlurNoise;
extern eng::ProgramState* stateCopyResult;
extern eng::ProgramState* stateLights;
extern eng::ProgramState* stateColors;
extern eng::ProgramState* stateInRGB;
extern eng::ProgramState* stateCancelNoise;
extern eng::ProgramState* stateAddNoise;

// Radius families, indexed by radius - 1.
constexpr int kMaxBlurRadius = 21;
constexpr int kMaxNoiseRadius = 14;
extern eng::ProgramState* stateFixBlur[kMaxBlurRadius];
extern eng::ProgramState* stateAddBlur[kMaxBlurRadius];
extern eng::ProgramState* stateNoise[kMaxNoiseRadius];
extern int maxValidBlurRadius;
extern int maxValidNoiseRadius;

// The noise texture of the add-noise program.
extern eng::Texture* noiseTexture;

// Render targets of the current image (all of the image's size).
extern eng::Texture* imageTexture;
extern eng::RenderTarget* srcRenderTexture;
extern eng::RenderTarget* dstRenderTexture;
extern eng::RenderTarget* originalDstRenderTexture;
extern eng::RenderTarget* lyr1RenderTexture;
extern eng::RenderTarget* lyr2RenderTexture;
extern eng::RenderTarget* noiseCacheRenderTexture;
extern eng::RenderTarget* blurCacheRenderTexture;
