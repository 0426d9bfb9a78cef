// The host of the command-line tools: the core's stage on a small headless
// surface, on the real clock, with no application launched. Saves go where
// the tool says; nothing else is asked of this host (no picker, no sharing,
// links or gallery of its own).
#pragma once
#include <memory>
#include <string>

#include "hosts/common/app_host.h"

class CliHost : public AppHost {
 public:
  CliHost();

  // The directory that "getPathToSaveImage" answers, ending with "/" (or
  // empty for a folder relative to the working directory).
  void setSaveBase(const std::string& dir) { saveBase_ = dir; }
  // The file the save worker last handed to the gallery.
  const std::string& savedPath() const { return saved_; }

  void selectImage() override {}
  void shareImage(const std::string&) override {}
  void gotoURL(const std::string&) override {}
  void restartActivity() override {}
  std::string languageCode() override { return "en"; }
  std::string regionCode() override { return ""; }
  std::string pathToSaveImage() override { return saveBase_; }
  std::string saveImageToGallery(const std::string& path) override;

 protected:
  // A surface only for the context: the photo is drawn into render targets
  // of its own size.
  std::unique_ptr<eng::Surface> makeSurface(const eng::ContextAttributes& attrs) override;

 private:
  std::string saveBase_, saved_;
};
