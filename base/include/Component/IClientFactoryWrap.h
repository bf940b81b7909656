// The form in which a lookup of interface "Client" hands out a published
// client factory: it makes clients, lists them in the process-wide client
// list and reuses a listed one for an equal server description.
#pragma once

#include "Component/IClient.h"

namespace Tavemo {
namespace Component {

class IClientFactoryWrap : public IClient::IFactory {
public:
    // original must be an IClient::IFactory.
    explicit IClientFactoryWrap(IFactoryUnknown* original);

    // That of the wrapped factory.
    const char* getClassID() const override;
    // A client held by the caller only (it never counts as idle); a listed
    // usable client of an equal description is answered with a reference
    // added. Null when the wrapped factory makes none.
    IClient* create(const ServerInfo& info) override;
    // As create, for a lookup: the client gets one extra reference that the
    // first lookup using it drops, and counts as idle while never logged in.
    IClient* createAndMake(const ServerInfo& info);
    // A listed client of this class id whose call context is id; no
    // reference is added. Null when there is none.
    IClient* findClient(int id);

private:
    IClient* make(const ServerInfo& info, bool byCreate);

    IClient::IFactory* m_original;
};

}  // namespace Component
}  // namespace Tavemo
