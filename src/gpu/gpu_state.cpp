/*
 * Storage for the pipeline's process-wide GPU state, all of it starting null, false or zero, so
 * nothing counts as built before a load or an image fills it in.
 */
#include "gpu/gpu_state.h"

bool remoteConfigInitialized = false;
bool use_trial_shaders = false;
bool compile_trial_shaders = false;

// Only the handle is used: the "copy" row becomes one null pointer, stateCopy, and its producer
// needs no declaration here.
#define GPU_DEFINE_HANDLE(handle, name, producer) eng::ProgramState* handle = nullptr;
GPU_SINGLE_PROGRAMS(GPU_DEFINE_HANDLE)
#undef GPU_DEFINE_HANDLE

eng::ProgramState* stateFixBlur[kMaxBlurRadius] = {};
eng::ProgramState* stateAddBlur[kMaxBlurRadius] = {};
eng::ProgramState* stateNoise[kMaxNoiseRadius] = {};
int maxValidBlurRadius = 0;
eng::ProgramState* stateFixBlurPlain[kMaxBlurRadius] = {};
eng::ProgramState* stateAddBlurPlain[kMaxBlurRadius] = {};
eng::ProgramState* stateTableLookup = nullptr;
eng::ProgramState* stateToRGBThroughTables = nullptr;
int maxValidNoiseRadius = 0;

eng::Texture* noiseTexture = nullptr;

// A full-size render points these first four at its tile targets during each step, then restores
// them; the targets below keep their values.
eng::Texture* imageTexture = nullptr;
eng::RenderTarget* srcRenderTexture = nullptr;
eng::RenderTarget* dstRenderTexture = nullptr;
eng::RenderTarget* originalDstRenderTexture = nullptr;
eng::RenderTarget* lyr1RenderTexture = nullptr;
eng::RenderTarget* lyr2RenderTexture = nullptr;
eng::RenderTarget* noiseCacheRenderTexture = nullptr;
eng::RenderTarget* blurCacheRenderTexture = nullptr;
eng::RenderTarget* tablePairsRenderTexture = nullptr;
eng::RenderTarget* lightsTableRenderTexture = nullptr;
eng::RenderTarget* colorsTableRenderTexture = nullptr;
