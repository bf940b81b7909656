// Event sinks and message maps.
//
// A control reports a framework message (message, code, data, id) to its parent window;
// the window looks (message, code, id) up in the message map of its sink and calls the
// handler found there. A map is a static table of KQ_MSGMAP_ENTRY records ending with an
// all-zero entry. Each entry holds a small wrapper function, generated for the handler by
// the KQ_ON_* macros, that checks the sink's type and calls the member function with its
// own argument types: no member-function pointer is ever cast.
//
//   class CMyDlgEvent : public IKQDialogEvent {
//       KQ_DECLARE_MESSAGE_MAP()
//       void OnOK();                                  // KQ_SIG_VOID
//       void OnListNotify(void* pData, int nID);      // KQ_SIG_DATA_ID
//   };
//   KQ_BEGIN_MESSAGE_MAP(CMyDlgEvent)
//       KQ_ON_COMMAND(1001, OnOK)
//       KQ_ON_NOTIFY(KQ_NM_CLICK, 1206, OnListNotify)
//   KQ_END_MESSAGE_MAP()
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "KQWinTypes.h"

class CKQEventBase;

// The wrapper stored in a map entry: a = data (or first parameter), b = id (or second).
typedef void (*KQ_PMSG)(CKQEventBase* pSink, uintptr_t a, uintptr_t b);

// Handler signatures.
enum : int32_t {
    KQ_SIG_END = 0,        // end of the table
    KQ_SIG_VOID = 1,       // handler without arguments
    KQ_SIG_DATA_ID = 2,    // handler(data, id); from OnNotifyClick: (header, result pointer)
    KQ_SIG_UIMESSAGE = 3,  // handler(data, id); from OnUIMessage: the message's two parameters
};

struct KQ_MSGMAP_ENTRY {
    uint32_t nMessage;  // KQ_MSG_COMMAND, KQ_MSG_NOTIFY or KQ_MSG_UIMESSAGE
    uint32_t nCode;     // notification code, 0 for commands
    uint32_t nID;       // first control id of the range
    uint32_t nLastID;   // last control id of the range (inclusive)
    int32_t nSig;       // KQ_SIG_*; 0 ends the table
    KQ_PMSG pfn;        // wrapper that calls the handler on the sink
};

struct KQ_MSGMAP {
    const KQ_MSGMAP_ENTRY* pEntries;
};

// First entry with this message and code whose id range holds id; null when none.
const KQ_MSGMAP_ENTRY* FindMessageMapEntry(const KQ_MSGMAP_ENTRY* pEntries, uint32_t nMessage, uint32_t nCode,
                                           uint32_t nID);

// Base of the sinks that own a message map (dialog and view sinks).
class CKQEventBase {
public:
    CKQEventBase();
    virtual ~CKQEventBase();
    // Copies share the cached id list.
    CKQEventBase(const CKQEventBase& other);
    CKQEventBase& operator=(const CKQEventBase& other);

    virtual const KQ_MSGMAP* GetKQMessageMap() const = 0;
    // The ids of the map's user-message (275) entries, ended by -1; null when there are
    // none. The base answers null; KQ_DECLARE_MESSAGE_MAP answers the cached list.
    virtual int* GetThisMessageIDs();

    // Exported dispatchers: look up (273, 0, id) and call a KQ_SIG_VOID handler.
    void Dlg_OnCommand(unsigned nID);
    // Looks up (78, low 16 bits of the code, id): KQ_SIG_VOID without arguments,
    // KQ_SIG_DATA_ID with (header, result).
    void OnNotifyClick(unsigned nCode, unsigned nID, tagNMHDR* pHeader, intptr_t* pResult);
    // Looks up (275, low 16 bits of the code, id); only KQ_SIG_UIMESSAGE is called.
    void OnUIMessage(unsigned nCode, unsigned nID, uintptr_t wParam, intptr_t lParam);

    // Drops the cached id list (the next request builds it again). Lists handed out
    // earlier stay valid while the sink lives.
    void ResetMessageIDCache();

protected:
    // The id list built from this sink's map on first request and kept by the sink.
    int* BuildThisMessageIDs();

private:
    std::shared_ptr<std::vector<int>> m_pMessageIDs;
    std::vector<std::shared_ptr<std::vector<int>>> m_retiredIDs;
};

// The window dispatch shared by the dialog, the main window and the view: looks up
// (message, code, id) with the full 32-bit code and calls the handler by its signature
// (1 without arguments, 2 and 3 with data and id). Answers whether a handler ran.
bool KQ_DispatchWindowMessage(CKQEventBase* pSink, uint32_t nMessage, uint32_t nCode, void* pData, uint32_t nID);

namespace KQ_Detail {

template <class T>
T argCast(uintptr_t v)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(v);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "message handler arguments are pointers or integers");
        return static_cast<T>(v);
    }
}

template <class F>
struct HandlerTraits;
template <class C, class R>
struct HandlerTraits<R (C::*)()> {
    using Class = C;
    static constexpr int arity = 0;
};
template <class C, class R, class A, class B>
struct HandlerTraits<R (C::*)(A, B)> {
    using Class = C;
    using Arg1 = A;
    using Arg2 = B;
    static constexpr int arity = 2;
};
template <class C, class R>
struct HandlerTraits<R (C::*)() const> : HandlerTraits<R (C::*)()> {};
template <class C, class R, class A, class B>
struct HandlerTraits<R (C::*)(A, B) const> : HandlerTraits<R (C::*)(A, B)> {};

template <auto F>
void thunk(CKQEventBase* pSink, uintptr_t a, uintptr_t b)
{
    using Traits = HandlerTraits<decltype(F)>;
    auto* obj = dynamic_cast<typename Traits::Class*>(pSink);
    if (!obj) return;
    if constexpr (Traits::arity == 0) {
        (void)a;
        (void)b;
        (obj->*F)();
    } else {
        (obj->*F)(argCast<typename Traits::Arg1>(a), argCast<typename Traits::Arg2>(b));
    }
}

template <auto F, int Arity>
constexpr KQ_PMSG wrap()
{
    static_assert(HandlerTraits<decltype(F)>::arity == Arity, "handler has the wrong number of arguments");
    return &thunk<F>;
}

template <auto F>
constexpr KQ_PMSG wrapAny()
{
    return &thunk<F>;
}

}  // namespace KQ_Detail

// In the class declaration of an event class with a map; the declarations that follow
// it are private (the map's wrappers reach private handlers).
#define KQ_DECLARE_MESSAGE_MAP()                                        \
public:                                                                 \
    const KQ_MSGMAP* GetKQMessageMap() const override;                  \
    int* GetThisMessageIDs() override { return BuildThisMessageIDs(); } \
                                                                        \
private:

#define KQ_BEGIN_MESSAGE_MAP(theClass)                  \
    const KQ_MSGMAP* theClass::GetKQMessageMap() const  \
    {                                                   \
        using KQThisClass = theClass;                   \
        static_assert(sizeof(KQThisClass) > 0, "");     \
        static const KQ_MSGMAP_ENTRY s_kqEntries[] = {

#define KQ_ON_COMMAND(id, fn)                                                                           \
    {KQ_MSG_COMMAND, 0u, uint32_t(id), uint32_t(id), KQ_SIG_VOID, KQ_Detail::wrap<&KQThisClass::fn, 0>()},
#define KQ_ON_COMMAND_RANGE(id, idLast, fn)                                                                 \
    {KQ_MSG_COMMAND, 0u, uint32_t(id), uint32_t(idLast), KQ_SIG_VOID, KQ_Detail::wrap<&KQThisClass::fn, 0>()},
#define KQ_ON_NOTIFY(code, id, fn)                                                                        \
    {KQ_MSG_NOTIFY, uint32_t(code), uint32_t(id), uint32_t(id), KQ_SIG_DATA_ID,                          \
     KQ_Detail::wrap<&KQThisClass::fn, 2>()},
#define KQ_ON_NOTIFY_RANGE(code, id, idLast, fn)                                                          \
    {KQ_MSG_NOTIFY, uint32_t(code), uint32_t(id), uint32_t(idLast), KQ_SIG_DATA_ID,                      \
     KQ_Detail::wrap<&KQThisClass::fn, 2>()},
#define KQ_ON_UIMESSAGE(id, fn)                                                                           \
    {KQ_MSG_UIMESSAGE, uint32_t(KQ_MSG_UIMESSAGE), uint32_t(id), uint32_t(id), KQ_SIG_UIMESSAGE,         \
     KQ_Detail::wrap<&KQThisClass::fn, 2>()},
#define KQ_ON_UIMESSAGE_RANGE(id, idLast, fn)                                                             \
    {KQ_MSG_UIMESSAGE, uint32_t(KQ_MSG_UIMESSAGE), uint32_t(id), uint32_t(idLast), KQ_SIG_UIMESSAGE,     \
     KQ_Detail::wrap<&KQThisClass::fn, 2>()},
// Any message, code, range and signature; the handler takes no arguments or two.
#define KQ_ON_MESSAGE(msg, code, id, idLast, sig, fn)                                                     \
    {uint32_t(msg), uint32_t(code), uint32_t(id), uint32_t(idLast), int32_t(sig),                        \
     KQ_Detail::wrapAny<&KQThisClass::fn>()},

#define KQ_END_MESSAGE_MAP()                                \
    {0u, 0u, 0u, 0u, KQ_SIG_END, nullptr}                   \
    }                                                       \
    ;                                                       \
    static const KQ_MSGMAP s_kqMap = {s_kqEntries};         \
    return &s_kqMap;                                        \
    }
