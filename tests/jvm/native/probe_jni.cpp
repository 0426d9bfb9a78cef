// Natives of com.kivent.orvella.test.Probe: the tests' handle on the core
// inside the VM. They call the bridge's real operations on the calling Java
// thread (the tests' GL thread), run its frames, and hand texts back both
// through the JNI conversion and as raw UTF-8 bytes, so the Java side can
// check the conversion against its own encoder.
#include <jni.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/analytics.h"
#include "bridge/host_call.h"
#include "bridge/os_support.h"
#include "engine/config.h"
#include "engine/host_methods_jni.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/timers.h"

namespace {

std::unique_ptr<eng::LogCapture> gLog;
int gBeforeSelectRuns = 0;
int gOnSelectCalls = 0;
int gOnSelectWidth = -1;

jbyteArray bytesOf(JNIEnv* env, const std::string& s) {
  jbyteArray a = env->NewByteArray(jsize(s.size()));
  env->SetByteArrayRegion(a, 0, jsize(s.size()), reinterpret_cast<const jbyte*>(s.data()));
  return a;
}

std::string stringOf(JNIEnv* env, jbyteArray a) {
  std::string s(size_t(env->GetArrayLength(a)), '\0');
  env->GetByteArrayRegion(a, 0, jsize(s.size()), reinterpret_cast<jbyte*>(&s[0]));
  return s;
}

std::string text(JNIEnv* env, jstring s) { return eng::jni::toUtf8(env, s); }

void frames(int n) {
  for (int i = 0; i < n; ++i) eng::Stage::instance().frame(1.0f / 60);
}

}  // namespace

extern "C" {

#define PROBE(ret, name) JNIEXPORT ret JNICALL Java_com_kivent_orvella_test_Probe_##name

PROBE(void, reset)(JNIEnv* env, jclass, jstring dataDir) {
  eng::Timers::instance().unscheduleAll(&os);
  eng::Stage::instance().reset();
  eng::config::set("data.dir", text(env, dataDir));
  os._beforeSelect = nullptr;
  os._onSelect = os.defaultOnSelect;
  os._onSave = nullptr;
  os.pendingImageReload = false;
  os.pendingImageData.clear();
  os.enableAds = true;
  os.showPromoBanner = false;
  os.admobHeight = 0;
  os.maxSide = -1;
  os.openedWidth = os.openedHeight = -1;
  os.doImageReloadOnForeground = true;
  gBeforeSelectRuns = gOnSelectCalls = 0;
  gOnSelectWidth = -1;
}

PROBE(void, frames)(JNIEnv*, jclass, jint n) { frames(n); }

PROBE(void, startLog)(JNIEnv*, jclass) { gLog = std::make_unique<eng::LogCapture>(); }

PROBE(jobjectArray, logLines)(JNIEnv* env, jclass) {
  std::vector<std::string> lines = gLog ? gLog->lines() : std::vector<std::string>{};
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(jsize(lines.size()), stringClass, nullptr);
  for (size_t i = 0; i < lines.size(); ++i) {
    jstring s = eng::jni::newString(env, lines[i]);
    env->SetObjectArrayElement(out, jsize(i), s);
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(stringClass);
  return out;
}

// The bridge's host-method table: "name signature" per row, in table order.
PROBE(jobjectArray, hostMethodTable)(JNIEnv* env, jclass) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(jsize(std::size(bridge::kHostMethods)), stringClass, nullptr);
  for (size_t i = 0; i < std::size(bridge::kHostMethods); ++i) {
    const bridge::HostMethodInfo& m = bridge::kHostMethods[i];
    jstring s = eng::jni::newString(env, std::string(m.name) + " " + m.signature);
    env->SetObjectArrayElement(out, jsize(i), s);
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(stringClass);
  return out;
}

// The two conversions on their own.
PROBE(jbyteArray, utf8Of)(JNIEnv* env, jclass, jstring s) { return bytesOf(env, text(env, s)); }
PROBE(jstring, stringOf)(JNIEnv* env, jclass, jbyteArray utf8) {
  return eng::jni::newString(env, stringOf(env, utf8));
}

// --- The bridge's operations ---

PROBE(void, shareImage)(JNIEnv* env, jclass, jstring path) {
  bool called = false;
  os.shareImage(text(env, path), [&called](bool) { called = true; });
  if (called) eng::log("probe: shareImage called onDone");
}
PROBE(void, gotoURL)(JNIEnv* env, jclass, jstring url) { os.gotoURL(text(env, url)); }
PROBE(void, showInterstitial)(JNIEnv*, jclass) { os.showInterstitial(); }
PROBE(void, restartActivity)(JNIEnv*, jclass) { os.restartActivity(); }
PROBE(jbyteArray, languageCode)(JNIEnv* env, jclass) { return bytesOf(env, os.getLanguageCode()); }
PROBE(jbyteArray, regionCode)(JNIEnv* env, jclass) { return bytesOf(env, os.getRegionCode()); }
PROBE(jint, admobHeight)(JNIEnv*, jclass) { return os.getAdmobHeight(); }

PROBE(void, selectImage)(JNIEnv*, jclass) {
  os.selectImage([] { ++gBeforeSelectRuns; },
                 [](eng::Image* image, EXIFInfo, long) {
                   ++gOnSelectCalls;
                   gOnSelectWidth = image ? image->width() : -1;
                 });
}

// {beforeSelect runs, onSelect calls, width onSelect received (-1: null),
//  pendingImageReload, loadedImage width, height, maxSide, doImageReloadOnForeground,
//  enableAds, showPromoBanner}
PROBE(jintArray, state)(JNIEnv* env, jclass) {
  jint v[] = {gBeforeSelectRuns,
              gOnSelectCalls,
              gOnSelectWidth,
              os.pendingImageReload,
              os.loadedImage ? os.loadedImage->width() : -1,
              os.loadedImage ? os.loadedImage->height() : -1,
              os.maxSide,
              os.doImageReloadOnForeground,
              os.enableAds,
              os.showPromoBanner};
  jintArray out = env->NewIntArray(jsize(sizeof v / sizeof v[0]));
  env->SetIntArrayRegion(out, 0, jsize(sizeof v / sizeof v[0]), v);
  return out;
}

PROBE(void, event)(JNIEnv* env, jclass, jstring c, jstring a, jstring l, jint v) {
  gai_event(text(env, c), text(env, a), text(env, l), v);
}
PROBE(void, timing)(JNIEnv* env, jclass, jstring c, jlong ms, jstring l) { gai_timing(text(env, c), long(ms), text(env, l)); }
PROBE(void, exception)(JNIEnv* env, jclass, jstring d) { gai_exception(text(env, d)); }
PROBE(void, dimension)(JNIEnv* env, jclass, jint i, jstring v) { gai_dimension(i, text(env, v)); }
PROBE(void, metric)(JNIEnv* env, jclass, jint i, jstring v) { gai_metric(i, text(env, v)); }
PROBE(void, dispatch)(JNIEnv*, jclass) { gai_dispatch(); }

// Saves a w x h picture through the save worker and runs frames until its
// completion has run here; returns the URI as UTF-8, or null after 30 s.
PROBE(jbyteArray, save)(JNIEnv* env, jclass, jint w, jint h, jstring fileName, jstring folderName) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;
    px[i + 1] = 60;
    px[i + 2] = 30;
    px[i + 3] = 255;
  }
  auto image = std::make_unique<eng::Image>();
  image->initWithRaw(px.data(), w, h, 4);
  auto uri = std::make_shared<std::unique_ptr<std::string>>();
  // The picture is saved at its own size, not scaled to a photo opened before.
  os.openedWidth = os.openedHeight = -1;
  os.saveImage(std::move(image), text(env, fileName), text(env, folderName),
               [uri](std::string u) { *uri = std::make_unique<std::string>(u); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!*uri && std::chrono::steady_clock::now() < deadline) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return *uri ? bytesOf(env, **uri) : nullptr;
}

// `n` rounds of host calls from a native thread that the VM did not start:
// a text result and an event with three text arguments each. Returns the
// number of rounds whose language code equalled `expected`.
PROBE(jint, hostCallsFromWorker)(JNIEnv* env, jclass, jint n, jstring expected) {
  std::string want = text(env, expected);
  int matched = 0;
  std::thread worker([&] {
    for (int i = 0; i < n; ++i) {
      if (os.getLanguageCode() == want) ++matched;
      gai_event("UI", "Worker", want, i);
    }
  });
  worker.join();
  return matched;
}

}  // extern "C"
