// Callback objects of the runtime, named after their number of arguments
// (TFunction0 .. TFunction5). A callback is empty, a plain function, or an
// object with one of its member functions; unlike std::function two callbacks
// can be compared, which is how print procedures and listeners are detached.
//
//   TFunction1<void, const char*> a(&printToConsole);          // plain function
//   TFunction2<bool, int, int>    b(&CSink::onData, &sink);     // member function
//   if (!a.empty()) a("text");
//
// A callback owns nothing: the bound object must outlive every call.
#pragma once

#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace Tavemo {
namespace Baskel {

// A member callback bound with a tag (16 or more) stores the tag in this
// per-thread slot before each call, so the callee can tell which binding
// called it.
void publishCallbackTag(int tag);
// The tag last published on the calling thread; 0 when none was.
int callbackTag();

namespace Detail {

// Ends the process: calling an empty callback is a fault of the caller, which
// must test empty() first.
[[noreturn]] void emptyCallbackCalled(const char* function);

enum : int32_t {
    kCallbackEmpty = 0,
    kCallbackMember = 1,
    kCallbackPlain = 2,
    kCallbackFirstTag = 16,  // member function whose kind is also its tag
    kCallbackAnyTag = -1,    // member function that matches every tag
};

template <class R, class... A>
class TFunctionBase {
public:
    typedef R (*PlainFunction)(A...);

    TFunctionBase() noexcept {}

    // A null function gives an empty callback.
    TFunctionBase(PlainFunction f) noexcept
    {
        if (f) {
            std::memcpy(m_target, &f, sizeof f);
            m_invoke = &invokePlain;
            m_kind = kCallbackPlain;
        }
    }

    template <class O, class P>
    TFunctionBase(R (O::*f)(A...), P* object) noexcept
    {
        bindMember(f, static_cast<O*>(object), &invokeMember<O, R (O::*)(A...)>, kCallbackMember);
    }

    template <class O, class P>
    TFunctionBase(R (O::*f)(A...) const, const P* object) noexcept
    {
        bindMember(f, static_cast<const O*>(object), &invokeMember<const O, R (O::*)(A...) const>,
                   kCallbackMember);
    }

    // Tagged member callback: tag 16 or more, or -1 (matches every tag in
    // comparisons). Other tag values give an ordinary member callback.
    template <class O, class P>
    TFunctionBase(R (O::*f)(A...), P* object, int32_t tag) noexcept
    {
        bindMember(f, static_cast<O*>(object), &invokeMember<O, R (O::*)(A...)>, tagKind(tag));
    }

    template <class O, class P>
    TFunctionBase(R (O::*f)(A...) const, const P* object, int32_t tag) noexcept
    {
        bindMember(f, static_cast<const O*>(object), &invokeMember<const O, R (O::*)(A...) const>,
                   tagKind(tag));
    }

    bool empty() const noexcept { return m_kind == kCallbackEmpty; }
    // 0 empty, 1 member, 2 plain, 16 or more a tagged member, -1 a wildcard member.
    int32_t kind() const noexcept { return m_kind; }
    // The bound object's pointer type as the run-time type information spells
    // it, for diagnostics; null unless an untagged member callback.
    const char* typeName() const noexcept { return m_typeName; }

    R operator()(A... args) const
    {
        if (m_kind == kCallbackEmpty || !m_invoke)
            emptyCallbackCalled(__PRETTY_FUNCTION__);
        if (m_kind >= kCallbackFirstTag)
            publishCallbackTag(m_kind);
        return m_invoke(m_target, m_object, std::forward<A>(args)...);
    }

    friend bool operator==(const TFunctionBase& a, const TFunctionBase& b) noexcept
    {
        const uint32_t ka = static_cast<uint32_t>(a.m_kind);
        const uint32_t kb = static_cast<uint32_t>(b.m_kind);
        // Kinds below 16 (a wildcard counts as large) must match exactly.
        if (ka < kCallbackFirstTag || kb < kCallbackFirstTag) {
            if (ka != kb)
                return false;
            if (ka == kCallbackMember)
                return a.sameTarget(b) && a.m_object == b.m_object;
            if (ka == kCallbackPlain)
                return a.sameTarget(b);
            return true;
        }
        // Two tagged members: different tags never match unless one is the wildcard.
        if (a.m_kind != kCallbackAnyTag && b.m_kind != kCallbackAnyTag && ka != kb)
            return false;
        return a.sameTarget(b) && a.m_object == b.m_object;
    }
    friend bool operator!=(const TFunctionBase& a, const TFunctionBase& b) noexcept { return !(a == b); }

private:
    // A member-function pointer is two words in the Itanium C++ ABI.
    static const std::size_t kTargetSize = 2 * sizeof(void*);
    typedef R (*Invoker)(const unsigned char* target, void* object, A&&... args);

    static int32_t tagKind(int32_t tag) noexcept
    {
        return (tag == kCallbackAnyTag || tag >= kCallbackFirstTag) ? tag : kCallbackMember;
    }

    template <class O, class M>
    void bindMember(M f, O* object, Invoker invoke, int32_t kind) noexcept
    {
        static_assert(sizeof(M) <= kTargetSize, "member function pointer does not fit");
        if (!f)
            return;
        std::memcpy(m_target, &f, sizeof f);
        m_object = const_cast<void*>(static_cast<const void*>(object));
        m_invoke = invoke;
        m_kind = kind;
        m_typeName = kind == kCallbackMember ? typeid(O*).name() : nullptr;
    }

    static R invokePlain(const unsigned char* target, void*, A&&... args)
    {
        PlainFunction f;
        std::memcpy(&f, target, sizeof f);
        return f(std::forward<A>(args)...);
    }

    template <class O, class M>
    static R invokeMember(const unsigned char* target, void* object, A&&... args)
    {
        M f;
        std::memcpy(&f, target, sizeof f);
        return (static_cast<O*>(object)->*f)(std::forward<A>(args)...);
    }

    // The thunk tells the object and member types apart, the stored bytes the function.
    bool sameTarget(const TFunctionBase& other) const noexcept
    {
        return m_invoke == other.m_invoke && std::memcmp(m_target, other.m_target, kTargetSize) == 0;
    }

    alignas(void*) unsigned char m_target[kTargetSize] = {};
    Invoker m_invoke = nullptr;
    void* m_object = nullptr;
    int32_t m_kind = kCallbackEmpty;
    const char* m_typeName = nullptr;
};

}  // namespace Detail

template <class R>
class TFunction0 : public Detail::TFunctionBase<R> {
public:
    using Detail::TFunctionBase<R>::TFunctionBase;
    TFunction0() noexcept {}
};

template <class R, class A1>
class TFunction1 : public Detail::TFunctionBase<R, A1> {
public:
    using Detail::TFunctionBase<R, A1>::TFunctionBase;
    TFunction1() noexcept {}
};

template <class R, class A1, class A2>
class TFunction2 : public Detail::TFunctionBase<R, A1, A2> {
public:
    using Detail::TFunctionBase<R, A1, A2>::TFunctionBase;
    TFunction2() noexcept {}
};

template <class R, class A1, class A2, class A3>
class TFunction3 : public Detail::TFunctionBase<R, A1, A2, A3> {
public:
    using Detail::TFunctionBase<R, A1, A2, A3>::TFunctionBase;
    TFunction3() noexcept {}
};

template <class R, class A1, class A2, class A3, class A4>
class TFunction4 : public Detail::TFunctionBase<R, A1, A2, A3, A4> {
public:
    using Detail::TFunctionBase<R, A1, A2, A3, A4>::TFunctionBase;
    TFunction4() noexcept {}
};

template <class R, class A1, class A2, class A3, class A4, class A5>
class TFunction5 : public Detail::TFunctionBase<R, A1, A2, A3, A4, A5> {
public:
    using Detail::TFunctionBase<R, A1, A2, A3, A4, A5>::TFunctionBase;
    TFunction5() noexcept {}
};

}  // namespace Baskel
}  // namespace Tavemo
