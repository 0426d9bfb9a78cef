#include "shell/app.h"

#include <memory>

#include "bridge/analytics.h"
#include "bridge/os_support.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/view.h"
#include "gpu/gl_state_check.h"
#include "gpu/gpu_state.h"
#include "services/analytics.h"
#include "services/remote_config.h"
#include "settings/settings.h"
#include "shell/launch_report.h"
#include "widgets/kvt_layer.h"
#include "widgets/kvt_splash.h"

namespace {

const char* const kEmptyShaderTests = "{   \"version\": \"v00\",   \"shaders\": [] }";

// The root layer of the running scene, which takes the notifications; null
// while there is none (during a transition, before the first scene).
KVTLayer* runningRootLayer() {
  eng::Scene* scene = eng::Stage::instance().runningScene();
  if (!scene) return nullptr;
  return dynamic_cast<KVTLayer*>(scene->childByName("KVTLayer"));
}

void startRemoteConfig() {
  namespace rc = services::remote_config;
  remoteConfigInitialized = rc::initialize();
  if (!remoteConfigInitialized) {
    eng::log("Skipped Firebase RemoteConfig initialization");
    reportRemoteConfigSkipped();
    return;
  }
  eng::log("Firebase RemoteConfig initialized");
  rc::setDefaults({
      {"cache_expiration_in_seconds", "3600"},
      {"test_shaders_default", kEmptyShaderTests},
      {"test_shaders_debug", kEmptyShaderTests},
      {"test_shaders_live", kEmptyShaderTests},
  });
  // What an earlier run fetched becomes active now; what this fetch brings
  // waits for the next activation. Nothing here waits for it.
  rc::activateFetched();
  long long expiration = rc::getLong("cache_expiration_in_seconds");
  rc::fetch(expiration);
}

}  // namespace

eng::ContextAttributes AppDelegate::initGLContextAttrs() {
  eng::ContextAttributes attrs;
  attrs.red = 8;
  attrs.green = 8;
  attrs.blue = 8;
  attrs.alpha = 8;
  attrs.depth = 24;
  attrs.stencil = 8;
  return attrs;
}

bool AppDelegate::applicationDidFinishLaunching() {
  // The local stand-ins need no app object of their own.
  services::analytics::initialize();
  startRemoteConfig();

  auto& stage = eng::Stage::instance();
  // A process the host kept alive still has its view: reuse it.
  if (!stage.view()) {
    auto view = std::make_unique<eng::View>(kGLViewName);
    if (eng::Surface* surface = stage.surface()) {
      eng::Size px = surface->pixelSize();
      view->setFrameSize(px.width, px.height);
    }
    stage.setView(std::move(view));
  }
  stage.setFrameInterval(1.0 / 60);
  stage.setDithering(false);

  // One design unit is one pixel.
  eng::View* view = stage.view();
  view->setContentScaleFactor(1.0f);
  eng::Size frame = view->frameSize();
  view->setDesignResolution(frame.width, frame.height, eng::ResolutionPolicy::ShowAll);

  sendLaunchReport();

  stage.runScene(KVTSplashScene::scene("logo.png", settings::makerAddress(), nullptr, 0.01f,
                                       eng::Color4(0, 0, 0, 255)));
  return true;
}

void AppDelegate::applicationDidEnterBackground() {
  gai_dispatch();
  eng::Stage::instance().stopLoop();
  if (KVTLayer* layer = runningRootLayer()) layer->onBackground();
}

void AppDelegate::applicationWillEnterForeground() {
  gai_dispatch();
  eng::Stage::instance().startLoop();
  // The core does not rebuild a lost context itself: the host restarts.
  if (checkAndReportGLStateErrors("appForegrnd")) {
    eng::log("appForegrnd restartActivity");
    gai_exception("appForegrnd restartActivity");
    os.restartActivity();
  }
  if (KVTLayer* layer = runningRootLayer()) layer->onForeground();
}

void AppDelegate::applicationScreenSizeChanged(int w, int h) {
  checkAndReportGLStateErrors("scrnSzChngd");
  // Applied by the next frame, in arrival order, so the last size wins.
  eng::Stage::instance().runOnGlThread([w, h] {
    if (eng::View* view = eng::Stage::instance().view()) {
      view->setFrameSize(float(w), float(h));
      view->setDesignResolution(float(w), float(h), eng::ResolutionPolicy::ShowAll);
    }
    if (KVTLayer* layer = runningRootLayer()) layer->onScreenSizeChange();
  });
}
