#include "gpu/gpu_state.h"

bool remoteConfigInitialized = false;
bool use_trial_shaders = false;
bool compile_trial_shaders = false;

eng::ProgramState* stateCopy = nullptr;
eng::ProgramState* stateFromRGB = nullptr;
eng::ProgramState* stateToRGB = nullptr;
eng::ProgramState* stateToYUV = nullptr;
eng::ProgramState* stateFromYUV = nullptr;
eng::ProgramState* stateBlendInverted50 = nullptr;
eng::ProgramState* stateBlendLinearLights = nullptr;
eng::ProgramState* stateBlendGreaterImpact = nullptr;
eng::ProgramState* stateBlendGreaterImpactBlurNoise = nullptr;
eng::ProgramState* stateCopyResult = nullptr;
eng::ProgramState* stateLights = nullptr;
eng::ProgramState* stateColors = nullptr;
eng::ProgramState* stateInRGB = nullptr;
eng::ProgramState* stateCancelNoise = nullptr;
eng::ProgramState* stateAddNoise = nullptr;

eng::ProgramState* stateFixBlur[kMaxBlurRadius] = {};
eng::ProgramState* stateAddBlur[kMaxBlurRadius] = {};
eng::ProgramState* stateNoise[kMaxNoiseRadius] = {};
int maxValidBlurRadius = 0;
eng::ProgramState* stateFixBlurPlain[kMaxBlurRadius] = {};
eng::ProgramState* stateAddBlurPlain[kMaxBlurRadius] = {};
int maxValidNoiseRadius = 0;

eng::Texture* noiseTexture = nullptr;

eng::Texture* imageTexture = nullptr;
eng::RenderTarget* srcRenderTexture = nullptr;
eng::RenderTarget* dstRenderTexture = nullptr;
eng::RenderTarget* originalDstRenderTexture = nullptr;
eng::RenderTarget* lyr1RenderTexture = nullptr;
eng::RenderTarget* lyr2RenderTexture = nullptr;
eng::RenderTarget* noiseCacheRenderTexture = nullptr;
eng::RenderTarget* blurCacheRenderTexture = nullptr;
