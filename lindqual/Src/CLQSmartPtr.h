// Counted holder of library objects (file objects shared by the indexing
// thread and the caller's thread). Counts live in one process-wide registry
// keyed by the object's address, so holders made separately from the same
// object share one count; the last release destroys the object through its
// virtual destructor. Holders may be copied and released on any thread.
#pragma once

#include <cstddef>

namespace Tavemo {
namespace Lindqual {

class IFileManipulate;

namespace LQRefRegistry {
void AddReference(const void* object);
// True when this released the last reference: the caller destroys the object.
// An object not in the registry is left alone (false).
bool Release(const void* object);
// Objects with references (for tests and diagnostics).
size_t Count();
}  // namespace LQRefRegistry

template <class T>
class CLQSmartPtr {
public:
    CLQSmartPtr() = default;
    explicit CLQSmartPtr(T* object) : m_object(object)
    {
        if (m_object != nullptr) {
            LQRefRegistry::AddReference(m_object);
        }
    }
    CLQSmartPtr(const CLQSmartPtr& other) : m_object(other.m_object)
    {
        if (m_object != nullptr) {
            LQRefRegistry::AddReference(m_object);
        }
    }
    CLQSmartPtr& operator=(const CLQSmartPtr& other)
    {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            if (m_object != nullptr) {
                LQRefRegistry::AddReference(m_object);
            }
            Release(old);
        }
        return *this;
    }
    virtual ~CLQSmartPtr() { Release(m_object); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // A holder of a file object for the path, never empty: a local file, a
    // "nks://" location (read only), or the null file when the location
    // cannot be opened (its IsOpen answers false).
    static CLQSmartPtr<IFileManipulate> FromPath(const char* path, int mode);

private:
    static void Release(T* object)
    {
        if (object != nullptr && LQRefRegistry::Release(object)) {
            delete object;
        }
    }

    T* m_object = nullptr;
};

template <>
CLQSmartPtr<IFileManipulate> CLQSmartPtr<IFileManipulate>::FromPath(const char* path, int mode);

}  // namespace Lindqual
}  // namespace Tavemo
