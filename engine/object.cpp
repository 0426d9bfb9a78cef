#include "engine/object.h"

#include <vector>

#include "engine/context.h"

namespace eng {
namespace {

// The autorelease pool: objects handed over since the last drain. GL thread
// only (the scene graph's thread); the stage drains it after every frame,
// and a session that ends drains it until nothing is left.
struct PoolState {
  std::vector<Object*> objects;
  ~PoolState() {
    // Releasing may autorelease more (a node's destructor letting go of its
    // children); those go in the next pass. The limit guards against an
    // object that keeps handing itself back.
    for (int pass = 0; pass < 64 && !objects.empty(); ++pass) {
      std::vector<Object*> batch;
      batch.swap(objects);
      for (Object* o : batch) o->release();
    }
  }
};

std::vector<Object*>& pool() { return contextPart<PoolState>(detail::Part::Autorelease).objects; }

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
