/*
 * Lets native code call static Java methods through the HostMethods registry. installHostMethods()
 * makes lookupStatic() the registry's lookup; it parses the signature, resolves class and method,
 * and hands out a cached callable that runs callStatic(). That function converts the arguments to
 * JNI values, makes the call and converts the result back, turning a Java exception into a log
 * line and an empty value. Both need env(), which returns null until setJavaVM() has stored the
 * VM. The VM, the class loader and the table of found methods are shared by all threads.
 */
#include "engine/host_methods_jni.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/host_methods.h"
#include "engine/log.h"

namespace eng {
namespace jni {
namespace {

std::atomic<JavaVM*> gVm{nullptr};
// The application's class loader and its loadClass, when known. Written
// once from JNI_OnLoad, before any other thread calls in.
std::atomic<jobject> gLoader{nullptr};
std::atomic<jmethodID> gLoadClass{nullptr};

// A thread this module attached is detached when it ends: the VM keeps a
// Thread object for every attached thread until then.
struct Attachment {
  // Set only by env() after its own attach; it stays null on a thread Java started, which must not
  // be detached here.
  JavaVM* vm = nullptr;
  ~Attachment() {
    if (vm) vm->DetachCurrentThread();
  }
};
thread_local Attachment tAttachment;

// --- Modified UTF-8 ---------------------------------------------------------

void putUtf8(std::string& out, uint32_t cp) {
  // Surrogates are not rejected, because toModifiedUtf8() needs each half written as its own three
  // bytes: 0xD83D becomes ED A0 BD.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

bool isContinuation(const unsigned char* b, size_t i, size_t n) { return i < n && (b[i] & 0xC0) == 0x80; }

// One code point of standard UTF-8 at b[i]; `len` bytes consumed. Overlong
// forms, surrogates and truncated sequences are one replacement character
// for their first byte.
uint32_t decodeUtf8(const unsigned char* b, size_t i, size_t n, size_t& len) {
  unsigned char c = b[i];
  len = 1;
  if (c < 0x80) return c;
  size_t need;
  // `least` is the smallest code point that needs this many bytes. It catches overlong forms: E0
  // 80 AF decodes to 0x2F, which is below 0x800, so it is refused.
  uint32_t cp, least;
  if ((c & 0xE0) == 0xC0) need = 2, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0) need = 3, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0) need = 4, cp = c & 0x07, least = 0x10000;
  else return kReplacement;
  // `len` is still 1 on each early return, so the caller resumes at the very next byte and a valid
  // character after a broken lead byte is kept.
  for (size_t k = 1; k < need; ++k) {
    if (!isContinuation(b, i + k, n)) return kReplacement;
    cp = (cp << 6) | (b[i + k] & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  len = need;
  return cp;
}

// One UTF-16 unit of modified UTF-8 at b[i] (one to three bytes).
uint32_t decodeUnit(const unsigned char* b, size_t i, size_t n, size_t& len) {
  // Surrogates pass through as plain units and C0 80 yields 0, since no overlong check is made;
  // fromModifiedUtf8() pairs the halves. A four-byte lead such as F0 is not part of modified UTF-8
  // and gives the replacement character.
  unsigned char c = b[i];
  len = 1;
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0 && isContinuation(b, i + 1, n)) {
    len = 2;
    return ((c & 0x1F) << 6) | (b[i + 1] & 0x3F);
  }
  if ((c & 0xF0) == 0xE0 && isContinuation(b, i + 1, n) && isContinuation(b, i + 2, n)) {
    len = 3;
    return ((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
  }
  return kReplacement;
}

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// --- Host methods -----------------------------------------------------------

// A JNI method signature reduced to what host methods use: one letter per
// argument and for the result; 'L' is java.lang.String, '[' is byte[].
struct Signature {
  std::string args;
  char result = 'V';
};

// Reads one type at s[i] and moves i past it. 'V' is accepted only as a result; a class other than
// String or an array other than byte[] fails.
bool parseType(const std::string& s, size_t& i, char& type, bool isResult) {
  if (i >= s.size()) return false;
  char c = s[i++];
  switch (c) {
    case 'Z': case 'B': case 'C': case 'S': case 'I': case 'J':
      type = c;
      return true;
    case 'V':
      type = c;
      return isResult;
    case 'L': {
      static const std::string kString = "java/lang/String;";
      if (s.compare(i, kString.size(), kString) != 0) return false;
      i += kString.size();
      type = 'L';
      return true;
    }
    case '[':
      if (i < s.size() && s[i] == 'B') {
        ++i;
        type = '[';
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Nothing may follow the result type. "(ILjava/lang/String;[B)Z" gives args "IL[" and result 'Z';
// "(V)V" and "(I)VX" are refused. On failure out.args may hold the types read so far.
bool parseSignature(const std::string& s, Signature& out) {
  if (s.empty() || s[0] != '(') return false;
  size_t i = 1;
  while (i < s.size() && s[i] != ')') {
    char t;
    if (!parseType(s, i, t, false)) return false;
    out.args += t;
  }
  if (i >= s.size()) return false;
  ++i;
  return parseType(s, i, out.result, true) && i == s.size();
}

std::vector<uint8_t> bytesOf(const HostValue& v) {
  if (auto* b = std::get_if<std::vector<uint8_t>>(&v)) return *b;
  std::string s = hostString(v);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// One static method found once; later lookups of the same method return the
// same entry, so the pointer handed out stays valid for the process.
struct Method {
  // Keeps the class from being unloaded, which would make `id` invalid.
  jclass cls = nullptr;  // global reference
  jmethodID id = nullptr;
  std::string name;
  Signature signature;
  // The callable find() hands out. It holds a pointer to this same entry, so the entry must not
  // move or be freed.
  HostMethod call;
};

HostValue callStatic(const Method& m, const std::vector<HostValue>& args) {
  JNIEnv* e = env();
  if (!e) return {};
  const std::string& types = m.signature.args;
  std::vector<jvalue> values(types.size());
  std::vector<jobject> made;  // local references to delete after the call
  const HostValue none;
  std::string where = "host method " + m.name;
  for (size_t i = 0; i < types.size(); ++i) {
    // Missing arguments read as an empty value, so they arrive as 0, false, "" or an empty array,
    // not as null; surplus arguments are ignored.
    const HostValue& a = i < args.size() ? args[i] : none;
    jvalue& v = values[i];
    switch (types[i]) {
      case 'Z': v.z = hostBool(a) ? JNI_TRUE : JNI_FALSE; break;
      case 'B': v.b = jbyte(hostInt(a)); break;
      case 'C': v.c = jchar(hostInt(a)); break;
      case 'S': v.s = jshort(hostInt(a)); break;
      case 'I': v.i = jint(hostInt(a)); break;
      case 'J': v.j = jlong(hostInt(a)); break;
      case 'L': v.l = newString(e, hostString(a)); break;
      case '[': {
        std::vector<uint8_t> bytes = bytesOf(a);
        jbyteArray array = e->NewByteArray(jsize(bytes.size()));
        if (array && !bytes.empty())
          e->SetByteArrayRegion(array, 0, jsize(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
        v.l = array;
        break;
      }
    }
    if (types[i] == 'L' || types[i] == '[') {
      // Null means the VM could not create the string or array and has an exception pending. It is
      // logged and cleared, the references made so far are dropped, and the method is not called.
      if (!v.l) {
        catchException(e, where.c_str());
        for (jobject o : made) e->DeleteLocalRef(o);
        return {};
      }
      made.push_back(v.l);
    }
  }

  HostValue result;
  const jvalue* a = values.empty() ? nullptr : values.data();
  switch (m.signature.result) {
    case 'V': e->CallStaticVoidMethodA(m.cls, m.id, a); break;
    case 'Z': result = e->CallStaticBooleanMethodA(m.cls, m.id, a) == JNI_TRUE; break;
    case 'B': result = int(e->CallStaticByteMethodA(m.cls, m.id, a)); break;
    case 'C': result = int(e->CallStaticCharMethodA(m.cls, m.id, a)); break;
    case 'S': result = int(e->CallStaticShortMethodA(m.cls, m.id, a)); break;
    case 'I': result = int(e->CallStaticIntMethodA(m.cls, m.id, a)); break;
    case 'J': result = int64_t(e->CallStaticLongMethodA(m.cls, m.id, a)); break;
    case 'L':
    case '[': {
      jobject o = e->CallStaticObjectMethodA(m.cls, m.id, a);
      // The object is read only when the call returned normally, as JNI allows few calls while an
      // exception is pending. A Java null leaves `result` empty, which hostString() reads as "".
      if (!e->ExceptionCheck() && o) {
        if (m.signature.result == 'L') {
          result = toUtf8(e, static_cast<jstring>(o));
        } else {
          jbyteArray array = static_cast<jbyteArray>(o);
          std::vector<uint8_t> bytes(size_t(e->GetArrayLength(array)));
          if (!bytes.empty())
            e->GetByteArrayRegion(array, 0, jsize(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
          result = std::move(bytes);
        }
      }
      if (o) e->DeleteLocalRef(o);
      break;
    }
  }
  // The exception must be cleared before control returns to the engine, or the next JNI call on
  // this thread would run with it pending. Whatever a throwing call returned is dropped.
  bool threw = catchException(e, where.c_str());
  for (jobject o : made) e->DeleteLocalRef(o);
  return threw ? HostValue{} : result;
}

struct Methods {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Method>> found;  // "class\nname\nsignature"
};

Methods& methods() {
  static Methods* m = new Methods;  // outlives every thread that may call in
  return *m;
}

// Resolves the method anew on each call and uses the table only to keep one stable entry per key.
// Misses are not stored, so a method not found now can still be found later.
const HostMethod* lookupStatic(const std::string& classPath, const std::string& name, const std::string& signature) {
  Signature parsed;
  if (!parseSignature(signature, parsed)) {
    log("Unsupported host method signature %s %s", name.c_str(), signature.c_str());
    return nullptr;
  }
  JNIEnv* e = env();
  if (!e) return nullptr;
  jclass cls = findClass(e, classPath);
  if (!cls) return nullptr;
  jmethodID id = e->GetStaticMethodID(cls, name.c_str(), signature.c_str());
  if (!id) {
    // NoSuchMethodError: the caller reports the missing method its own way.
    e->ExceptionClear();
    e->DeleteLocalRef(cls);
    return nullptr;
  }
  Methods& all = methods();
  // Taken only after class and method are resolved: that step can run Java code, such as a static
  // initialiser, which may call back into this lookup, and the mutex is not recursive.
  std::lock_guard<std::mutex> lock(all.mutex);
  std::unique_ptr<Method>& slot = all.found[classPath + '\n' + name + '\n' + signature];
  if (!slot) {
    auto m = std::make_unique<Method>();
    m->cls = static_cast<jclass>(e->NewGlobalRef(cls));
    m->id = id;
    m->name = name;
    m->signature = parsed;
    const Method* self = m.get();
    m->call = [self](const std::vector<HostValue>& args) { return callStatic(*self, args); };
    slot = std::move(m);
  }
  e->DeleteLocalRef(cls);
  return &slot->call;
}

}  // namespace

void setJavaVM(JavaVM* vm) { gVm.store(vm); }
JavaVM* javaVM() { return gVm.load(); }

JNIEnv* env() {
  JavaVM* vm = gVm.load();
  if (!vm) return nullptr;
  JNIEnv* e = nullptr;
  jint status = vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6);
  if (status == JNI_OK) return e;
  if (status != JNI_EDETACHED) {
    log("JNI GetEnv failed: %d", int(status));
    return nullptr;
  }
  JavaVMAttachArgs attach{JNI_VERSION_1_6, const_cast<char*>("orvella-worker"), nullptr};
#ifdef __ANDROID__
  // Android's jni.h declares this parameter as JNIEnv**, the JDK's as void**.
  status = vm->AttachCurrentThread(&e, &attach);
#else
  status = vm->AttachCurrentThread(reinterpret_cast<void**>(&e), &attach);
#endif
  if (status != JNI_OK) {
    log("JNI AttachCurrentThread failed: %d", int(status));
    return nullptr;
  }
  tAttachment.vm = vm;
  return e;
}

bool useClassLoaderOf(JNIEnv* e, const char* classPath) {
  jclass cls = e->FindClass(classPath);
  if (!cls) {
    e->ExceptionClear();
    return false;
  }
  jclass classClass = e->GetObjectClass(cls);
  jmethodID getLoader = e->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  jobject loader = getLoader ? e->CallObjectMethod(cls, getLoader) : nullptr;
  // Clears a failed lookup and a throwing call alike. A null loader, as for classes of the
  // bootstrap loader, ends in false and leaves gLoader as it was.
  e->ExceptionClear();
  bool ok = false;
  if (loader) {
    jclass loaderClass = e->FindClass("java/lang/ClassLoader");
    jmethodID loadClass =
        loaderClass ? e->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;") : nullptr;
    e->ExceptionClear();
    if (loadClass) {
      // The method ID is stored before the loader, because findClass() tests the loader alone and
      // then uses the ID.
      gLoadClass.store(loadClass);
      gLoader.store(e->NewGlobalRef(loader));
      ok = true;
    }
    if (loaderClass) e->DeleteLocalRef(loaderClass);
    e->DeleteLocalRef(loader);
  }
  e->DeleteLocalRef(classClass);
  e->DeleteLocalRef(cls);
  return ok;
}

jclass findClass(JNIEnv* e, const std::string& classPath) {
  jobject loader = gLoader.load();
  if (!loader) {
    jclass cls = e->FindClass(classPath.c_str());
    if (!cls) e->ExceptionClear();
    return cls;
  }
  // loadClass() takes the dotted name where FindClass() takes slashes: "a/b/C" becomes "a.b.C".
  std::string dotted = classPath;
  for (char& c : dotted)
    if (c == '/') c = '.';
  jstring name = newString(e, dotted);
  if (!name) {
    e->ExceptionClear();
    return nullptr;
  }
  jobject cls = e->CallObjectMethod(loader, gLoadClass.load(), name);
  e->DeleteLocalRef(name);
  if (e->ExceptionCheck()) {  // ClassNotFoundException
    e->ExceptionClear();
    if (cls) e->DeleteLocalRef(cls);
    return nullptr;
  }
  return static_cast<jclass>(cls);
}

std::string toModifiedUtf8(const std::string& utf8) {
  const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  bool plain = true;
  for (size_t i = 0; i < n && plain; ++i) plain = b[i] != 0 && b[i] < 0x80;
  if (plain) return utf8;

  std::string out;
  out.reserve(n + n / 2);
  for (size_t i = 0; i < n;) {
    size_t len;
    uint32_t cp = decodeUtf8(b, i, n, len);
    i += len;
    if (cp == 0) {
      out += char(0xC0);
      out += char(0x80);
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200
      // give 0xDE00.
      cp -= 0x10000;
      putUtf8(out, 0xD800 + (cp >> 10));
      putUtf8(out, 0xDC00 + (cp & 0x3FF));
    } else {
      putUtf8(out, cp);
    }
  }
  return out;
}

std::string fromModifiedUtf8(const char* bytes, size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    size_t len;
    uint32_t unit = decodeUnit(b, i, n, len);
    i += len;
    // The second unit is consumed only when it completes the pair. Otherwise it is decoded again
    // on the next round, so a lone high surrogate followed by 'A' gives U+FFFD and then 'A'.
    if (isHighSurrogate(unit) && i < n) {
      size_t len2;
      uint32_t low = decodeUnit(b, i, n, len2);
      if (isLowSurrogate(low)) {
        i += len2;
        putUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    putUtf8(out, isHighSurrogate(unit) || isLowSurrogate(unit) ? kReplacement : unit);
  }
  return out;
}

// NewStringUTF stops at a zero byte, which is why U+0000 must travel as C0 80. A null result
// leaves an exception pending for the caller to clear.
jstring newString(JNIEnv* e, const std::string& utf8) { return e->NewStringUTF(toModifiedUtf8(utf8).c_str()); }

std::string toUtf8(JNIEnv* e, jstring text) {
  if (!text) return "";
  jsize length = e->GetStringUTFLength(text);
  const char* chars = e->GetStringUTFChars(text, nullptr);
  if (!chars) {
    catchException(e, "GetStringUTFChars");
    return "";
  }
  std::string out = fromModifiedUtf8(chars, size_t(length));
  e->ReleaseStringUTFChars(text, chars);
  return out;
}

bool catchException(JNIEnv* e, const char* where) {
  if (!e->ExceptionCheck()) return false;
  jthrowable thrown = e->ExceptionOccurred();
  // Cleared before the calls below, since JNI does not allow method lookups or calls while an
  // exception is pending. `thrown` keeps the object for its text.
  e->ExceptionClear();
  std::string text = "(no description)";
  jclass cls = e->GetObjectClass(thrown);
  jmethodID toString = e->GetMethodID(cls, "toString", "()Ljava/lang/String;");
  if (toString) {
    jobject s = e->CallObjectMethod(thrown, toString);
    if (e->ExceptionCheck()) e->ExceptionClear();  // a toString that throws too
    else if (s) text = toUtf8(e, static_cast<jstring>(s));
    if (s) e->DeleteLocalRef(s);
  } else {
    e->ExceptionClear();
  }
  e->DeleteLocalRef(cls);
  e->DeleteLocalRef(thrown);
  log("Exception in %s: %s", where, text.c_str());
  return true;
}

void installHostMethods() { HostMethods::instance().setLookup(lookupStatic); }

}  // namespace jni
}  // namespace eng
