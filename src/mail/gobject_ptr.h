#pragma once

#include <glib-object.h>

#include <memory>

namespace grelvane {

// Owns one reference to a GObject (a GMime object) and drops it at the end of its scope.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace grelvane
