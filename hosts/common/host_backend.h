// What a host application does for the core. The core reaches it only
// through the static methods of "com/kivent/orvella/core/osSupport", which
// registerHostMethods() installs in the engine's host-method registry and
// forwards to a HostBackend. The desktop and headless hosts are backends.
#pragma once
#include <string>

class HostBackend {
 public:
  virtual ~HostBackend() = default;

  // Shows a picker; the chosen photo arrives later through setPendingImageToLoad.
  virtual void selectImage() = 0;
  virtual void shareImage(const std::string& pathOrUri) = 0;
  virtual void gotoURL(const std::string& url) = 0;
  virtual void showInterstitial() {}
  // Asks for the GL context and the scenes to be rebuilt (done at the next
  // frame boundary, never inside the caller's stack).
  virtual void restartActivity() = 0;
  virtual std::string languageCode() = 0;
  virtual std::string regionCode() = 0;
  // Directory under which saved photos go, ending with "/".
  virtual std::string pathToSaveImage() = 0;
  // Registers a written photo; returns the URI the gallery lists it under.
  virtual std::string saveImageToGallery(const std::string& path) = 0;
};

// Registers every host method of the bridge and of analytics, forwarding to
// `backend` (which must outlive the registration).
void registerHostMethods(HostBackend* backend);

// Language and region from a POSIX locale text such as "pt_BR.UTF-8".
// Anything that is not plain letters gives empty codes.
void parseLocale(const std::string& locale, std::string& language, std::string& region);
std::string systemLocale();  // LC_ALL, LC_MESSAGES or LANG

// The user's pictures directory (XDG), ending with "/".
std::string userPicturesDir();

// Runs a program with arguments, without a shell, not waiting for it.
// False when it could not be started.
bool spawnDetached(const std::string& program, const std::string& argument);
bool programAvailable(const std::string& program);
