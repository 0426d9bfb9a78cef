// The host interface: what every program that runs the core does with it,
// the desktop window, the headless scripts and tests, and the command-line
// tools alike.
//
// | call      | what                                                        |
// |-----------|-------------------------------------------------------------|
// | start     | settings, host methods, the GL surface (makeSurface), then  |
// |           | the application's launch, or for a tool a bare stage        |
// | step      | one frame: a restart the core asked for, then the stage     |
// | waitUntil | steps until a condition holds or the host's time runs out  |
// | stop      | waits for saves still being written, ends the session       |
//
// A host is a subclass that makes the surface and says how far its clock
// moves per frame (virtual 1/60 s headless, real time in a window); it also
// answers the host methods (HostBackend). AppHost carries out activity
// restarts at frame boundaries and forwards lifecycle and input events.
//
// Threads: everything here runs on the GL thread (the thread that calls
// step()), except deliverPhoto*, which may be called from any thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base.h"
#include "engine/surface.h"
#include "hosts/common/host_backend.h"

class AppDelegate;

struct HostOptions {
  int width = 1080;
  int height = 1920;
  int dpi = 480;
  std::string dataDir;   // empty: the engine's default
  std::string saveDir;   // empty: the user's pictures directory
  std::string language;  // empty: from the locale
  std::string region;
  std::vector<std::pair<std::string, std::string>> settings;  // config overrides
  // false for the command-line tools: no application is launched, only a
  // stage with a view of the surface's size, and nothing of the gallery
  // folder is touched at start.
  bool launchApplication = true;
  // The editor's programs (the window, `orvella script`) keep the engine's
  // log in the data directory (keepEditorLog); tests and tools do not.
  bool keepLog = false;
};

// The folder under the save directory that the editor saves into.
constexpr const char* kGalleryFolder = "Kivent";

class AppHost : public HostBackend {
 public:
  explicit AppHost(HostOptions options);
  ~AppHost() override;

  // --- The host interface ---
  // False (after a log line) when no GL context could be made.
  bool start();
  virtual void step();
  // Steps until `done` holds (checked before each step) or `maxSeconds` of
  // the host's frame time have passed; between steps real time is given to
  // the save workers, which run on their own threads.
  bool waitUntil(const std::function<bool()>& done, double maxSeconds);
  // Waits (at most kStopWaitSeconds) for saves still running, then lets go
  // of every GL name and scene of the session. Done by the destructor too.
  void stop();
  static constexpr double kStopWaitSeconds = 60;

  // Lifecycle, as the platform reports it.
  void enterBackground();
  void enterForeground();
  void resize(int width, int height);            // resizes the surface too
  void notifySizeChanged(int width, int height);  // the platform already resized it
  void loseContext();
  bool inBackground() const { return background_; }

  // Input in surface pixels, origin top-left (as windows report them).
  void touchDown(int id, eng::Vec2 pixels);
  void touchMove(int id, eng::Vec2 pixels);
  void touchUp(int id, eng::Vec2 pixels);
  void touchCancel(int id, eng::Vec2 pixels);
  eng::Vec2 toDesign(eng::Vec2 pixels) const;
  eng::Vec2 toPixels(eng::Vec2 design) const;

  // Hands a photo file to the core as the host's picker would.
  bool deliverPhotoFile(const std::string& path);
  void deliverPhotoBytes(const std::vector<uint8_t>& bytes);

  eng::Surface* surface() const { return surface_.get(); }
  const HostOptions& options() const { return options_; }
  // Where the next saves go (the host's pictures folder can change).
  void setSaveDir(const std::string& dir) { options_.saveDir = dir; }
  int restarts() const { return restarts_; }
  const std::vector<std::string>& shared() const { return shared_; }
  const std::vector<std::string>& openedUrls() const { return urls_; }
  const std::vector<std::string>& galleryPaths() const { return gallery_; }

  // HostBackend answers common to both hosts.
  void restartActivity() override { restartRequested_ = true; }
  std::string languageCode() override { return language_; }
  std::string regionCode() override { return region_; }
  std::string pathToSaveImage() override;
  std::string saveImageToGallery(const std::string& path) override;
  void shareImage(const std::string& pathOrUri) override;
  void gotoURL(const std::string& url) override;

 protected:
  // The surface for the context the application asks for.
  virtual std::unique_ptr<eng::Surface> makeSurface(const eng::ContextAttributes& attrs) = 0;
  // How far the host's clock moves in the next frame, in seconds.
  virtual float nextFrameDelta() { return 1.0f / 60; }
  // One frame of `dt` seconds, after a pending restart; drawn unless `draw`
  // is false (the surface then keeps the last frame drawn).
  void frame(float dt, bool draw = true);
  void performRestart();
  void prepareApplication();
  void startBareStage();
  HostOptions options_;
  std::unique_ptr<eng::Surface> surface_;
  std::unique_ptr<AppDelegate> app_;
  std::string language_, region_;
  bool background_ = false, restartRequested_ = false, stopped_ = false;
  int restarts_ = 0;
  std::vector<std::string> shared_, urls_, gallery_;
};
