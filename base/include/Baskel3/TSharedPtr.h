// Reference-counted pointer with a control block allocated apart from the
// object. Blocks, converters and buffers are handed between libraries in it.
// Use counts change atomically, so copies may be made and released on
// different threads; the object itself is not protected. There are no weak
// references: the control block goes as soon as the object does.
#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>
#include <utility>

namespace Tavemo {
namespace Memory {
namespace Detail {

class sp_counted_base {
public:
    sp_counted_base() noexcept : m_useCount(1) {}
    virtual ~sp_counted_base() {}
    // Destroys the managed object.
    virtual void dispose() noexcept = 0;
    // Deletes the control block itself.
    virtual void destroy() noexcept { delete this; }
    // The stored deleter when its type is `type`, else null.
    virtual void* get_deleter(const std::type_info& type) noexcept = 0;

    void addReference() noexcept { m_useCount.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_useCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dispose();
            destroy();
        }
    }
    int32_t useCount() const noexcept { return m_useCount.load(std::memory_order_acquire); }

    sp_counted_base(const sp_counted_base&) = delete;
    sp_counted_base& operator=(const sp_counted_base&) = delete;

private:
    std::atomic<int32_t> m_useCount;
};

template <class T>
class sp_counted_impl_p : public sp_counted_base {
public:
    explicit sp_counted_impl_p(T* p) noexcept : m_ptr(p) {}
    void dispose() noexcept override { delete m_ptr; }
    void* get_deleter(const std::type_info&) noexcept override { return nullptr; }

private:
    T* m_ptr;
};

template <class P, class D>
class sp_counted_impl_pd : public sp_counted_base {
public:
    sp_counted_impl_pd(P p, D d) : m_ptr(p), m_deleter(std::move(d)) {}
    void dispose() noexcept override { m_deleter(m_ptr); }
    void* get_deleter(const std::type_info& type) noexcept override
    {
        return type == typeid(D) ? &m_deleter : nullptr;
    }

private:
    P m_ptr;
    D m_deleter;
};

}  // namespace Detail

template <class T>
class TSharedPtr {
public:
    typedef T element_type;

    TSharedPtr() noexcept {}

    // Takes ownership of p (deleted through its own, possibly virtual, destructor).
    // If the control block cannot be allocated, p is deleted and the exception continues.
    template <class Y>
    explicit TSharedPtr(Y* p) : m_ptr(p)
    {
        try {
            m_count = new Detail::sp_counted_impl_p<Y>(p);
        } catch (...) {
            delete p;
            throw;
        }
    }

    // Takes ownership of p; d(p) frees it. If the control block cannot be
    // allocated, d(p) is called and the exception continues.
    template <class Y, class D>
    TSharedPtr(Y* p, D d) : m_ptr(p)
    {
        try {
            m_count = new Detail::sp_counted_impl_pd<Y*, D>(p, d);
        } catch (...) {
            d(p);
            throw;
        }
    }

    TSharedPtr(const TSharedPtr& other) noexcept : m_ptr(other.m_ptr), m_count(other.m_count)
    {
        if (m_count)
            m_count->addReference();
    }

    template <class Y>
    TSharedPtr(const TSharedPtr<Y>& other) noexcept : m_ptr(other.m_ptr), m_count(other.m_count)
    {
        if (m_count)
            m_count->addReference();
    }

    TSharedPtr(TSharedPtr&& other) noexcept : m_ptr(other.m_ptr), m_count(other.m_count)
    {
        other.m_ptr = nullptr;
        other.m_count = nullptr;
    }

    ~TSharedPtr()
    {
        if (m_count)
            m_count->release();
    }

    TSharedPtr& operator=(const TSharedPtr& other) noexcept
    {
        TSharedPtr(other).swap(*this);
        return *this;
    }

    template <class Y>
    TSharedPtr& operator=(const TSharedPtr<Y>& other) noexcept
    {
        TSharedPtr(other).swap(*this);
        return *this;
    }

    TSharedPtr& operator=(TSharedPtr&& other) noexcept
    {
        TSharedPtr(std::move(other)).swap(*this);
        return *this;
    }

    void reset() noexcept { TSharedPtr().swap(*this); }
    template <class Y>
    void reset(Y* p) { TSharedPtr(p).swap(*this); }
    template <class Y, class D>
    void reset(Y* p, D d) { TSharedPtr(p, d).swap(*this); }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool operator!() const noexcept { return m_ptr == nullptr; }

    // Number of pointers sharing the object; 0 for an empty pointer.
    int32_t use_count() const noexcept { return m_count ? m_count->useCount() : 0; }
    bool unique() const noexcept { return use_count() == 1; }

    void swap(TSharedPtr& other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        std::swap(m_count, other.m_count);
    }

    // The deleter given at construction when it has type D, else null.
    template <class D>
    D* get_deleter() const noexcept
    {
        return m_count ? static_cast<D*>(m_count->get_deleter(typeid(D))) : nullptr;
    }

private:
    template <class Y>
    friend class TSharedPtr;

    T* m_ptr = nullptr;
    Detail::sp_counted_base* m_count = nullptr;
};

template <class T, class U>
inline bool operator==(const TSharedPtr<T>& a, const TSharedPtr<U>& b) noexcept
{
    return a.get() == b.get();
}
template <class T, class U>
inline bool operator!=(const TSharedPtr<T>& a, const TSharedPtr<U>& b) noexcept
{
    return a.get() != b.get();
}
template <class T>
inline void swap(TSharedPtr<T>& a, TSharedPtr<T>& b) noexcept
{
    a.swap(b);
}

}  // namespace Memory
}  // namespace Tavemo
