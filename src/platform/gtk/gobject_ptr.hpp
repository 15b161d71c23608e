/*
 * Move-only owner of one GObject reference. The constructor adopts a reference the caller already
 * holds, as from a *_new function; ref() takes an extra one; reset and the destructor drop it.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace platform::gtk {

/// Owns one reference to a GObject. Adopts the reference it is given; `ref` takes a new one.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : m_object(adopted) {}
  static GObjectPtr ref(T* object) {
    // A null pointer gives an empty owner without calling g_object_ref.
    return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    // The self-move guard keeps reset from releasing the very reference about to be taken over.
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  void reset() {
    if (m_object) g_object_unref(std::exchange(m_object, nullptr));
  }

 private:
  T* m_object = nullptr;
};

}  // namespace platform::gtk
