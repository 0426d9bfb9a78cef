// The part of a host application that the desktop and headless hosts share:
// it owns the GL surface, starts the application's launch sequence on it,
// forwards lifecycle and input events, answers the host methods, and carries
// out activity restarts at frame boundaries.
//
// Threads: everything here runs on the GL thread (the thread that calls
// frame()), except deliverPhoto*, which may be called from any thread.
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
};

// The folder under the save directory that the editor saves into.
constexpr const char* kGalleryFolder = "Kivent";

class AppHost : public HostBackend {
 public:
  explicit AppHost(HostOptions options);
  ~AppHost() override;

  // Applies the options, creates the surface through `makeSurface` (given the
  // context attributes the application asks for) and runs the launch.
  bool start(const std::function<std::unique_ptr<eng::Surface>(const eng::ContextAttributes&)>& makeSurface);
  void frame(float dt);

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
  void performRestart();
  HostOptions options_;
  std::unique_ptr<eng::Surface> surface_;
  std::unique_ptr<AppDelegate> app_;
  std::string language_, region_;
  bool background_ = false, restartRequested_ = false;
  int restarts_ = 0;
  std::vector<std::string> shared_, urls_, gallery_;
};
