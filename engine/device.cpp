#include "engine/device.h"

#include <atomic>
#include <map>
#include <mutex>

#include "engine/config.h"
#include "engine/context.h"
#include "engine/gl.h"
#include "engine/log.h"

namespace eng::device {
namespace {

// GL values of the current context and the host's URL opener. The values are
// written on the GL thread (refreshGlValues) and may be read anywhere.
struct DeviceState {
  std::mutex mutex;
  bool haveGl = false;
  std::map<std::string, std::string> gl;
  std::atomic<void (*)(const std::string&)> opener{nullptr};
};

DeviceState& state() { return contextPart<DeviceState>(detail::Part::Device); }

std::string glString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

bool contextCurrent() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

}  // namespace

int dpi() { return int(config::getInt("device.dpi", 160)); }

void refreshGlValues() {
  DeviceState& s = state();
  std::map<std::string, std::string> values;
  // SDL windows may run on GLX, where EGL knows no context; glGetString is
  // the test that works for both.
  if (contextCurrent() || glGetString(GL_VERSION)) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    values["gl.max_texture_size"] = std::to_string(maxSize);
    values["gl.renderer"] = glString(GL_RENDERER);
    values["gl.vendor"] = glString(GL_VENDOR);
    values["gl.version"] = glString(GL_VERSION);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.gl = std::move(values);
  s.haveGl = !s.gl.empty();
}

std::string glValue(const std::string& key) {
  DeviceState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.haveGl) {
      auto it = s.gl.find(key);
      return it == s.gl.end() ? "" : it->second;
    }
  }
  if (!contextCurrent()) return "";
  refreshGlValues();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.gl.find(key);
  return it == s.gl.end() ? "" : it->second;
}

int maxTextureSize() {
  std::string v = glValue("gl.max_texture_size");
  return v.empty() ? 0 : std::atoi(v.c_str());
}

void setUrlOpener(void (*opener)(const std::string& url)) { state().opener = opener; }

bool openURL(const std::string& url) {
  auto opener = state().opener.load();
  if (!opener) {
    log("openURL: no opener for %s", url.c_str());
    return false;
  }
  opener(url);
  return true;
}

}  // namespace eng::device
