#include "engine/object.h"

#include <vector>

namespace eng {
namespace {

// The autorelease pool: objects handed over since the last drain. GL thread
// only (the scene graph's thread); the stage drains it after every frame.
std::vector<Object*>& pool() {
  static std::vector<Object*> objects;
  return objects;
}

}  // namespace

void Object::release() {
  if (--refs_ == 0) delete this;
}

Object* Object::autorelease() {
  AutoreleasePool::add(this);
  return this;
}

void AutoreleasePool::add(Object* object) {
  if (object) pool().push_back(object);
}

void AutoreleasePool::drain() {
  // Destructors may autorelease more objects; those wait for the next drain
  // instead of growing the vector being walked.
  std::vector<Object*> batch;
  batch.swap(pool());
  for (Object* o : batch) o->release();
  if (pool().empty()) {
    batch.clear();
    pool().swap(batch);  // keep the capacity for the next frame
  }
}

int AutoreleasePool::pending() { return int(pool().size()); }

}  // namespace eng
