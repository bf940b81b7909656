#include "KQEventBase.h"

const KQ_MSGMAP_ENTRY* FindMessageMapEntry(const KQ_MSGMAP_ENTRY* pEntries, uint32_t nMessage, uint32_t nCode,
                                           uint32_t nID)
{
    if (!pEntries) return nullptr;
    for (const KQ_MSGMAP_ENTRY* e = pEntries; e->nSig != KQ_SIG_END; ++e) {
        if (e->nMessage == nMessage && e->nCode == nCode && e->nID <= nID && nID <= e->nLastID) return e;
    }
    return nullptr;
}

namespace {
const KQ_MSGMAP_ENTRY* lookup(const CKQEventBase* pSink, uint32_t nMessage, uint32_t nCode, uint32_t nID)
{
    const KQ_MSGMAP* map = pSink->GetKQMessageMap();
    if (!map) return nullptr;
    return FindMessageMapEntry(map->pEntries, nMessage, nCode, nID);
}
}  // namespace

CKQEventBase::CKQEventBase() = default;
CKQEventBase::~CKQEventBase() = default;
CKQEventBase::CKQEventBase(const CKQEventBase& other) : m_pMessageIDs(other.m_pMessageIDs) {}

CKQEventBase& CKQEventBase::operator=(const CKQEventBase& other)
{
    if (this != &other) {
        if (m_pMessageIDs) m_retiredIDs.push_back(m_pMessageIDs);
        m_pMessageIDs = other.m_pMessageIDs;
    }
    return *this;
}

int* CKQEventBase::GetThisMessageIDs() { return nullptr; }

void CKQEventBase::Dlg_OnCommand(unsigned nID)
{
    const KQ_MSGMAP_ENTRY* e = lookup(this, KQ_MSG_COMMAND, 0, nID);
    if (e && e->nSig == KQ_SIG_VOID && e->pfn) e->pfn(this, 0, 0);
}

void CKQEventBase::OnNotifyClick(unsigned nCode, unsigned nID, tagNMHDR* pHeader, intptr_t* pResult)
{
    const KQ_MSGMAP_ENTRY* e = lookup(this, KQ_MSG_NOTIFY, nCode & 0xFFFFu, nID);
    if (!e || !e->pfn) return;
    if (e->nSig == KQ_SIG_VOID) e->pfn(this, 0, 0);
    else if (e->nSig == KQ_SIG_DATA_ID)
        e->pfn(this, reinterpret_cast<uintptr_t>(pHeader), reinterpret_cast<uintptr_t>(pResult));
}

void CKQEventBase::OnUIMessage(unsigned nCode, unsigned nID, uintptr_t wParam, intptr_t lParam)
{
    const KQ_MSGMAP_ENTRY* e = lookup(this, KQ_MSG_UIMESSAGE, nCode & 0xFFFFu, nID);
    if (e && e->nSig == KQ_SIG_UIMESSAGE && e->pfn) e->pfn(this, wParam, uintptr_t(lParam));
}

void CKQEventBase::ResetMessageIDCache()
{
    if (m_pMessageIDs) m_retiredIDs.push_back(m_pMessageIDs);
    m_pMessageIDs.reset();
}

int* CKQEventBase::BuildThisMessageIDs()
{
    if (m_pMessageIDs) return m_pMessageIDs->data();
    const KQ_MSGMAP* map = GetKQMessageMap();
    if (!map || !map->pEntries) return nullptr;
    auto ids = std::make_shared<std::vector<int>>();
    for (const KQ_MSGMAP_ENTRY* e = map->pEntries; e->nSig != KQ_SIG_END; ++e)
        if (e->nMessage == KQ_MSG_UIMESSAGE) ids->push_back(int(e->nID));
    // No user-message entry: nothing is kept, so the next request counts again.
    if (ids->empty()) return nullptr;
    ids->push_back(-1);
    m_pMessageIDs = ids;
    return m_pMessageIDs->data();
}

bool KQ_DispatchWindowMessage(CKQEventBase* pSink, uint32_t nMessage, uint32_t nCode, void* pData, uint32_t nID)
{
    if (!pSink) return false;
    const KQ_MSGMAP_ENTRY* e = lookup(pSink, nMessage, nCode, nID);
    if (!e || !e->pfn) return false;
    switch (e->nSig) {
    case KQ_SIG_VOID:
        e->pfn(pSink, 0, 0);
        return true;
    case KQ_SIG_DATA_ID:
    case KQ_SIG_UIMESSAGE:
        e->pfn(pSink, reinterpret_cast<uintptr_t>(pData), uintptr_t(nID));
        return true;
    default:
        return false;
    }
}
