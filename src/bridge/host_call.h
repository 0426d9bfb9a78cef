// Calls of the host's static methods of "com/kivent/orvella/core/osSupport"
// through the engine's registry, and the table of those methods that both
// sides use: the bridge and the analytics reports call a row, a C++ host
// implements every row.
//
// A method the host did not register (or, inside a Java VM, one the Java
// class lacks) is logged with its row's message, when the row has one, and
// skipped; a call that expects a result then gets an empty one ("" for text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/host_methods.h"

// The host methods, one row each:
//
//   X(method, "JNI signature", C++ type, "message when the method cannot be found")
//
// The C++ type is what callers pass and what a C++ host implements; the JNI
// signature is what a Java host declares, and is checked against the C++
// type when this header compiles. An empty message is a silent miss.
#define ORVELLA_HOST_METHODS(X)                                                                        \
  X(osSelectImage, "()V", void(), "Failed to get osSelectImageJNI")                                    \
  X(osShareImage, "(Ljava/lang/String;)V", void(std::string), "Failed to get osShareImage")            \
  X(osGotoURL, "(Ljava/lang/String;)V", void(std::string), "Failed to get osGotoURLJava")              \
  X(showInterstitial, "()V", void(), "Failed to get showInterstitialJNI")                              \
  X(restartActivity, "()V", void(), "")                                                                \
  X(getLanguageCode, "()Ljava/lang/String;", std::string(), "")                                        \
  X(getRegionCode, "()Ljava/lang/String;", std::string(), "")                                          \
  X(getPathToSaveImage, "()Ljava/lang/String;", std::string(), "Failed to get getPathToSaveImage")     \
  X(saveImageToGalleryGetUri, "(Ljava/lang/String;)Ljava/lang/String;", std::string(std::string),      \
    "Failed to get saveImageToGalleryGetUri")                                                          \
  X(gai_event, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)V",                           \
    void(std::string, std::string, std::string, int), "Failed to get gai_event")                       \
  X(gai_timing, "(Ljava/lang/String;ILjava/lang/String;)V", void(std::string, int, std::string),       \
    "Failed to get gai_timing")                                                                        \
  X(gai_exception, "(Ljava/lang/String;)V", void(std::string), "Failed to get gai_exception")          \
  X(gai_dimension, "(ILjava/lang/String;)V", void(int, std::string), "Failed to get gai_dimension")    \
  X(gai_metric, "(ILjava/lang/String;)V", void(int, std::string), "Failed to get gai_metric")          \
  X(gai_dispatch, "()V", void(), "Failed to get gai_dispatch")

namespace bridge {

extern const char* const kHostClass;  // "com/kivent/orvella/core/osSupport"

#define ORVELLA_HOST_ENUM(method, signature, type, missing) method,
enum class HostCall { ORVELLA_HOST_METHODS(ORVELLA_HOST_ENUM) };
#undef ORVELLA_HOST_ENUM

struct HostMethodInfo {
  const char* name;
  const char* signature;
  const char* missingMessage;  // "" = silent
};

// Every row, in table order.
#define ORVELLA_HOST_INFO(method, signature, type, missing) {#method, signature, missing},
inline constexpr HostMethodInfo kHostMethods[] = {ORVELLA_HOST_METHODS(ORVELLA_HOST_INFO)};
#undef ORVELLA_HOST_INFO

namespace detail {

// The JNI type code of each C++ type a host method may take or return.
template <typename T> struct JniCode;
template <> struct JniCode<void> { static constexpr const char* code = "V"; };
template <> struct JniCode<bool> { static constexpr const char* code = "Z"; };
template <> struct JniCode<int> { static constexpr const char* code = "I"; };
template <> struct JniCode<int64_t> { static constexpr const char* code = "J"; };
template <> struct JniCode<std::string> { static constexpr const char* code = "Ljava/lang/String;"; };
template <> struct JniCode<std::vector<uint8_t>> { static constexpr const char* code = "[B"; };

constexpr bool take(const char* text, size_t& at, const char* expected) {
  for (; *expected; ++expected, ++at)
    if (text[at] != *expected) return false;
  return true;
}

template <typename F> struct Signature;
template <typename R, typename... A> struct Signature<R(A...)> {
  static constexpr bool matches(const char* text) {
    size_t at = 0;
    return take(text, at, "(") && (take(text, at, JniCode<A>::code) && ...) && take(text, at, ")") &&
           take(text, at, JniCode<R>::code) && text[at] == '\0';
  }
};

template <typename T> T argument(const std::vector<eng::HostValue>& args, size_t i) {
  if (i >= args.size()) return T();
  if constexpr (std::is_same_v<T, std::string>) {
    return eng::hostString(args[i]);
  } else if constexpr (std::is_same_v<T, bool>) {
    return eng::hostBool(args[i]);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(eng::hostInt(args[i]));
  } else {
    const T* v = std::get_if<T>(&args[i]);
    return v ? *v : T();
  }
}

// A result of another type than the row's (a host that answers a text
// request with a number) is an empty result.
template <typename T> T result(const eng::HostValue& v) {
  const T* r = std::get_if<T>(&v);
  return r ? *r : T();
}

// The one untyped call: lookup by class, name and signature, then the call.
eng::HostValue callHostMethod(const char* name, const char* signature, const std::vector<eng::HostValue>& args,
                              const char* missingMessage);

template <typename F> struct Typed;
template <typename R, typename... A> struct Typed<R(A...)> {
  static R call(const char* name, const char* signature, const char* missing, A... args) {
    eng::HostValue v = callHostMethod(name, signature, {eng::HostValue(std::move(args))...}, missing);
    if constexpr (!std::is_void_v<R>) return result<R>(v);
  }

  template <typename Impl, size_t... I>
  static eng::HostValue invoke(const Impl& impl, const std::vector<eng::HostValue>& args, std::index_sequence<I...>) {
    (void)args;
    if constexpr (std::is_void_v<R>) {
      impl(argument<A>(args, I)...);
      return {};
    } else {
      return eng::HostValue(R(impl(argument<A>(args, I)...)));
    }
  }
  template <typename Impl> static eng::HostMethod wrap(Impl impl) {
    return [impl](const std::vector<eng::HostValue>& args) {
      return invoke(impl, args, std::index_sequence_for<A...>{});
    };
  }
};

void addHostMethod(const char* name, const char* signature, eng::HostMethod method);

}  // namespace detail

// The row of each method, for callHost.
template <HostCall M> struct HostMethodRow;
#define ORVELLA_HOST_ROW(method, jniSignature, type, missing)                                              \
  template <> struct HostMethodRow<HostCall::method> {                                                     \
    using Type = type;                                                                                     \
    static constexpr const char* name = #method;                                                           \
    static constexpr const char* signature = jniSignature;                                                 \
    static constexpr const char* missingMessage = missing;                                                 \
  };                                                                                                       \
  static_assert(detail::Signature<type>::matches(jniSignature), "the JNI signature of " #method            \
                                                                " does not match its C++ type");
ORVELLA_HOST_METHODS(ORVELLA_HOST_ROW)
#undef ORVELLA_HOST_ROW

// Calls the host's method M with arguments of its row's C++ type, returning
// its result; callHost<HostCall::osShareImage>(path).
template <HostCall M, typename... Args> auto callHost(Args&&... args) {
  using Row = HostMethodRow<M>;
  return detail::Typed<typename Row::Type>::call(Row::name, Row::signature, Row::missingMessage,
                                                 std::forward<Args>(args)...);
}

// Registers a C++ host: `host` has one const member function per row, named
// after the method and callable with the row's arguments,
//
//   struct MyHost {
//     void osSelectImage() const;
//     void osShareImage(const std::string& pathOrUri) const;
//     std::string getLanguageCode() const;
//     ...
//   };
//
// and each registered method calls a copy of it. A row the type lacks, or a
// member that does not fit its row, fails to compile. Methods registered
// before under the same names are replaced.
template <typename Host> void registerHost(const Host& host) {
#define ORVELLA_HOST_REGISTER(method, signature, type, missing)                                             \
  detail::addHostMethod(#method, signature, detail::Typed<type>::wrap([host](auto&&... args) {            \
                          return host.method(std::forward<decltype(args)>(args)...);                        \
                        }));
  ORVELLA_HOST_METHODS(ORVELLA_HOST_REGISTER)
#undef ORVELLA_HOST_REGISTER
}

}  // namespace bridge
