// The native side of com.kivent.orvella.jvm.HeadlessApp: the headless
// application of hosts/headless, run by a script on the calling Java thread,
// which is the GL thread for as long as it runs. Host methods go to the Java
// host class (JNI_OnLoad installed the lookup), so the picker, the save
// directory and the gallery are the Java host's.
#include <jni.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host_methods_jni.h"
#include "hosts/headless/script.h"

extern "C" JNIEXPORT jint JNICALL Java_com_kivent_orvella_jvm_HeadlessApp_runScript(JNIEnv* env, jclass,
                                                                                    jstring scriptPath) {
  std::string file = eng::jni::toUtf8(env, scriptPath);
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "orvella-jvm: cannot read %s\n", file.c_str());
    return 2;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string base = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
  ScriptResult r = runScript(lines, base, HostOptions{});
  if (!r.ok) {
    std::fprintf(stderr, "orvella-jvm: %s:%d: %s\n", file.c_str(), r.line, r.error.c_str());
    return 1;
  }
  return 0;
}
