// Reference counting for engine objects.
//
// Objects start with one reference owned by their creator. create() factories
// hand that reference to the autorelease pool, which the stage drains after
// every frame: an object nobody retained by then is deleted. Ref<T> is the
// RAII form of retain/release for C++ owners.
#pragma once
#include <utility>

namespace eng {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  void retain() { ++refs_; }
  void release();
  Object* autorelease();
  int refCount() const { return refs_; }

 private:
  int refs_ = 1;
};

class AutoreleasePool {
 public:
  static void add(Object* object);
  static void drain();  // releases every object added since the last drain
  static int pending();
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) { if (p_) p_->retain(); }  // NOLINT: implicit on purpose
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~Ref() { if (p_) p_->release(); }
  Ref& operator=(Ref o) { std::swap(p_, o.p_); return *this; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { if (p_) p_->release(); p_ = nullptr; }
  // Takes over a reference the caller already owns (no extra retain).
  static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }

 private:
  T* p_ = nullptr;
};

}  // namespace eng
