#include "hosts/common/app_host.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "editor/fix_scene.h"
#include "engine/clock.h"
#include "engine/config.h"
#include "engine/device.h"
#include "engine/files.h"
#include "engine/host_methods.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/touch.h"
#include "engine/view.h"
#include "gpu/process_image.h"
#include "hosts/common/tool_options.h"
#include "photo/working_photo.h"
#include "shell/app.h"
#include "widgets/kvt_splash.h"

namespace {
AppHost* gUrlHost = nullptr;
void openUrlThroughHost(const std::string& url) {
  if (gUrlHost) gUrlHost->gotoURL(url);
}
}  // namespace

AppHost::AppHost(HostOptions options) : options_(std::move(options)) {}

AppHost::~AppHost() {
  stop();
  if (gUrlHost == this) gUrlHost = nullptr;
  eng::device::setUrlOpener(nullptr);
  eng::HostMethods::instance().clear();
}

bool AppHost::start() {
  eng::config::load();
  if (options_.launchApplication) eng::config::set("device.dpi", std::to_string(options_.dpi));
  if (!options_.dataDir.empty()) eng::config::set("data.dir", options_.dataDir);
  for (const auto& [key, value] : options_.settings) eng::config::set(key, value);
  if (options_.keepLog) keepEditorLog();

  language_ = options_.language;
  region_ = options_.region;
  if (language_.empty()) parseLocale(systemLocale(), language_, region_);

  registerHostMethods(this);
  // The working photo takes deliveries from the first one on.
  photo::working();
  if (options_.launchApplication) prepareApplication();
  surface_ = makeSurface(app_ ? app_->initGLContextAttrs() : eng::ContextAttributes{});
  if (!surface_ || !surface_->valid()) {
    eng::log("host: no GL context could be created");
    return false;
  }
  if (!app_) {
    startBareStage();
    return true;
  }
  auto& stage = eng::Stage::instance();
  stage.setSurface(surface_.get());
  // A view left from an earlier session of this process is reused by the
  // launch; it must describe this surface.
  if (eng::View* view = stage.view()) {
    eng::Size px = surface_->pixelSize();
    view->setFrameSize(px.width, px.height);
  }
  eng::device::refreshGlValues();
  app_->applicationDidFinishLaunching();
  return true;
}

void AppHost::prepareApplication() {
  gUrlHost = this;
  // Hidden temporaries of saves that a killed process left in the gallery
  // folder go now; the next save in any folder clears that folder too.
  eng::files::removeStaleTemporaries(pathToSaveImage() + kGalleryFolder, ".part-");
  eng::device::setUrlOpener(&openUrlThroughHost);
  // The splash hands over to the editor; the widgets cannot name it themselves.
  KVTSplashScene::editorSceneFactory = [] { return FixScene::scene(); };
  app_ = std::make_unique<AppDelegate>();
}

// A tool's stage: the surface and a view of its size, no scene.
void AppHost::startBareStage() {
  auto& stage = eng::Stage::instance();
  stage.setSurface(surface_.get());
  eng::Size px = surface_->pixelSize();
  auto view = std::make_unique<eng::View>("OrvellaCore");
  view->setFrameSize(px.width, px.height);
  view->setDesignResolution(px.width, px.height, eng::ResolutionPolicy::ShowAll);
  stage.setView(std::move(view));
  eng::device::refreshGlValues();
}

void AppHost::step() { frame(nextFrameDelta()); }

bool AppHost::waitUntil(const std::function<bool()>& done, double maxSeconds) {
  for (double passed = 0; passed < maxSeconds;) {
    if (done()) return true;
    float dt = nextFrameDelta();
    frame(dt);
    passed += dt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

void AppHost::stop() {
  if (stopped_) return;
  stopped_ = true;
  // A save still being written finishes (and its completion runs) first.
  if (surface_ && surface_->valid()) waitUntil([] { return os.activeSaves() == 0; }, kStopWaitSeconds);
  while (os.activeSaves() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The session ends with its context: leave nothing behind that names it.
  if (surface_) {
    ProcessImage::clean();
    eng::Stage::instance().reset();
    eng::Stage::instance().contextLost();
    eng::Stage::instance().setSurface(nullptr);
  }
}

void AppHost::frame(float dt, bool draw) {
  if (restartRequested_) performRestart();
  eng::Stage::instance().frame(dt, draw);
}

void AppHost::performRestart() {
  if (!app_) {
    restartRequested_ = false;
    return;  // a tool has no activity to recreate
  }
  // The activity is recreated: a new GL context (when the old one is gone),
  // fresh scenes, and the launch sequence again on the surviving process.
  restartRequested_ = false;
  ++restarts_;
  eng::log("host: restarting the activity");
  auto& stage = eng::Stage::instance();
  stage.reset();
  if (!surface_->valid()) {
    stage.contextLost();
    surface_->recreate();
  }
  surface_->makeCurrent();
  stage.setSurface(surface_.get());
  stage.contextRestored();
  eng::device::refreshGlValues();
  if (auto* view = stage.view()) {
    eng::Size px = surface_->pixelSize();
    view->setFrameSize(px.width, px.height);
  }
  app_->applicationDidFinishLaunching();
}

void AppHost::enterBackground() {
  if (background_) return;
  background_ = true;
  app_->applicationDidEnterBackground();
}

void AppHost::enterForeground() {
  if (!background_) return;
  background_ = false;
  app_->applicationWillEnterForeground();
}

void AppHost::resize(int width, int height) {
  surface_->resize(width, height);
  notifySizeChanged(width, height);
}

void AppHost::notifySizeChanged(int width, int height) { app_->applicationScreenSizeChanged(width, height); }

void AppHost::loseContext() {
  // Everything that holds GL names lets go of them without deleting: they
  // belong to the context that is about to disappear.
  if (ProcessImage* engine = ProcessImage::instance()) engine->forgetGpuState();
  eng::Stage::instance().contextLost();
  surface_->loseContext();
}

eng::Vec2 AppHost::toDesign(eng::Vec2 pixels) const {
  auto* view = eng::Stage::instance().view();
  if (view) return view->frameToDesign(pixels);
  return {pixels.x, surface_->pixelSize().height - pixels.y};
}

eng::Vec2 AppHost::toPixels(eng::Vec2 design) const {
  auto* view = eng::Stage::instance().view();
  if (!view) return {design.x, surface_->pixelSize().height - design.y};
  eng::Rect vp = view->viewport();
  float x = vp.origin.x + design.x * view->scaleX();
  float yUp = vp.origin.y + design.y * view->scaleY();
  return {x, view->frameSize().height - yUp};
}

void AppHost::touchDown(int id, eng::Vec2 p) { eng::TouchRouter::instance().touchBegan(id, toDesign(p)); }
void AppHost::touchMove(int id, eng::Vec2 p) { eng::TouchRouter::instance().touchMoved(id, toDesign(p)); }
void AppHost::touchUp(int id, eng::Vec2 p) { eng::TouchRouter::instance().touchEnded(id, toDesign(p)); }
void AppHost::touchCancel(int id, eng::Vec2 p) { eng::TouchRouter::instance().touchCancelled(id, toDesign(p)); }

bool AppHost::deliverPhotoFile(const std::string& path) {
  // A picked or dropped file is the user's: relative to the working
  // directory, never one of the bundled pictures, and only a regular file.
  std::string full = eng::files::userPath(path);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!eng::files::readUserFile(full, bytes, error, eng::files::maxInputBytes()))
    eng::log("host: cannot read %s: %s; delivering no photo", full.c_str(), error.c_str());
  else if (bytes.empty())
    eng::log("host: %s is empty; delivering no photo", full.c_str());
  deliverPhotoBytes(bytes);
  return !bytes.empty();
}

void AppHost::deliverPhotoBytes(const std::vector<uint8_t>& bytes) { setPendingImageToLoad(bytes); }

std::string AppHost::pathToSaveImage() {
  std::string dir = options_.saveDir.empty() ? userPicturesDir() : options_.saveDir;
  if (dir.back() != '/') dir += '/';
  // The host's pictures folder exists, as a phone's does; a save folder
  // named for a session is made on first use.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

std::string AppHost::saveImageToGallery(const std::string& path) {
  gallery_.push_back(path);
  return "file://" + path;
}

void AppHost::shareImage(const std::string& pathOrUri) {
  shared_.push_back(pathOrUri);
  eng::log("host: share %s", pathOrUri.c_str());
}

void AppHost::gotoURL(const std::string& url) {
  urls_.push_back(url);
  eng::log("host: open %s", url.c_str());
}
