// The core's side of the Java host class "com/kivent/orvella/core/osSupport":
// JNI_OnLoad, which connects the engine's host methods to the VM, and the
// four native entry points, which convert their Java arguments and call the
// bridge's entry functions. The same file serves the Android build.
#include <jni.h>

#include <string>
#include <vector>

#include "bridge/host_call.h"
#include "bridge/native_entry.h"
#include "engine/host_methods_jni.h"
#include "engine/log.h"
#include "photo/working_photo.h"

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  eng::jni::setJavaVM(vm);
  // Here FindClass sees the loader of the class that loaded the library, the
  // application's; keep that loader for the worker threads.
  if (!eng::jni::useClassLoaderOf(env, bridge::kHostClass))
    eng::log("JNI_OnLoad: %s not found; host methods will be looked up by the system loader", bridge::kHostClass);
  eng::jni::installHostMethods();
  // Photos the host delivers are opened and kept by the working photo.
  photo::working();
  return JNI_VERSION_1_6;
}

JNIEXPORT jboolean JNICALL Java_com_kivent_orvella_core_osSupport_getEnableAds(JNIEnv*, jclass) {
  return getEnableAds() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_kivent_orvella_core_osSupport_setAppname(JNIEnv* env, jclass, jstring name) {
  return setAppname(eng::jni::toUtf8(env, name));
}

JNIEXPORT jint JNICALL Java_com_kivent_orvella_core_osSupport_setAdmobHeight(JNIEnv*, jclass, jint height) {
  return setAdmobHeight(height);
}

JNIEXPORT jint JNICALL Java_com_kivent_orvella_core_osSupport_setPendingImageToLoad(JNIEnv* env, jclass,
                                                                                   jbyteArray data) {
  // The bytes are copied out first: the entry function queues work on the GL
  // thread, which must not happen inside a critical section of the array.
  std::vector<uint8_t> bytes;
  if (data) {
    bytes.resize(size_t(env->GetArrayLength(data)));
    if (!bytes.empty()) env->GetByteArrayRegion(data, 0, jsize(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
  }
  return setPendingImageToLoad(bytes);
}

}  // extern "C"
