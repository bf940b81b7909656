// Holder of one reference to a component object, and of one to the remote
// client that made it (null for objects of this process).
#pragma once

#include "Component/CComponentHelper.h"
#include "Component/IClient.h"

namespace Tavemo {
namespace Component {

template <class T>
class TComPtr {
public:
    TComPtr() : m_object(nullptr), m_client(nullptr) {}
    // Takes over the references the caller holds (a completed factory result
    // and the client from the lookup); adds none.
    TComPtr(T* object, IClient* client) : m_object(object), m_client(client) {}
    TComPtr(const TComPtr& other) : m_object(other.m_object), m_client(other.m_client)
    {
        CComponentHelper::retainComponent(m_object);
        CComponentHelper::retainComponent(m_client);
    }
    TComPtr& operator=(const TComPtr& other)
    {
        TComPtr copy(other);
        T* object = m_object;
        IClient* client = m_client;
        m_object = copy.m_object;
        m_client = copy.m_client;
        copy.m_object = object;
        copy.m_client = client;
        return *this;
    }
    ~TComPtr()
    {
        CComponentHelper::releaseComponent(m_object);
        CComponentHelper::releaseComponent(m_client);
    }

    // Publishes the client's call context first, so that a remote object's
    // call reaches its connection.
    T* operator->() const
    {
        if (m_client)
            CComponentHelper::applyClientContext(m_client);
        return m_object;
    }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator!() const { return m_object == nullptr; }

private:
    T* m_object;
    IClient* m_client;
};

}  // namespace Component
}  // namespace Tavemo
