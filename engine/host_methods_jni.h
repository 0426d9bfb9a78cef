// The engine's JNI helper: the Java VM of the process, the calling thread's
// environment, text in both directions, and the host-method lookup that
// calls static methods of Java classes.
//
// Built only where a JDK (or the NDK) provides jni.h; nothing else in the
// engine includes it.
//
// Threads: every function may be called from any thread. A thread the VM
// did not start is attached on its first call and detached when it ends, so
// a native worker (the save worker) can call the host and leave no thread
// behind in the VM.
//
// Local references: every helper that makes one either returns it (the
// caller deletes it) or deletes it before returning. A natively attached
// thread has no native frame that would free them, so a loop of host calls
// must not grow the table.
#pragma once
#include <jni.h>

#include <string>

namespace eng {
namespace jni {

// Set once, from JNI_OnLoad.
void setJavaVM(JavaVM* vm);
JavaVM* javaVM();

// The calling thread's environment, attaching the thread when it is not
// attached. Null when there is no VM or the attach failed (logged).
JNIEnv* env();

// Classes are then loaded through the class loader of `classPath` (slashes),
// found now. The VM's FindClass on a natively attached thread only sees the
// system classes on some VMs; the application's loader sees the host's.
// Call from JNI_OnLoad or a Java thread. False when the class is missing.
bool useClassLoaderOf(JNIEnv* env, const char* classPath);

// A local reference to the class, or null (nothing left pending).
jclass findClass(JNIEnv* env, const std::string& classPath);

// A new local string from UTF-8 text. The VM's UTF-8 constructor takes
// modified UTF-8: characters outside the BMP go as two encoded surrogates,
// U+0000 as C0 80, and malformed bytes become U+FFFD.
jstring newString(JNIEnv* env, const std::string& utf8);
// The string's text as standard UTF-8 ("" for null); its characters are
// released before returning.
std::string toUtf8(JNIEnv* env, jstring text);

// The conversions themselves, on bytes.
std::string toModifiedUtf8(const std::string& utf8);
std::string fromModifiedUtf8(const char* bytes, size_t length);

// When an exception is pending: logs "Exception in <where>: <text>", clears
// it and returns true.
bool catchException(JNIEnv* env, const char* where);

// Installs the lookup of static Java methods as the engine's host methods
// (HostMethods::setLookup). Each call looks the method up by class path,
// name and signature on the calling thread; a failed lookup leaves no
// exception pending and yields "not found". Arguments and results follow the
// signature: Z B C S I J as numbers, Ljava/lang/String; as text, [B as bytes.
void installHostMethods();

}  // namespace jni
}  // namespace eng
