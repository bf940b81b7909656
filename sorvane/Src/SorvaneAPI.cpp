// The plain C interface. No exception leaves these functions: an allocation
// failure inside a writer answers SV_ERR_MEMORY (a null handle on creation).
#include "SorvaneAPI.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "CFilePackage.h"
#include "CPackage.h"
#include "CSorvane.h"
#include "SVLibraryVersion.h"
#include "SVLog.h"
#include "SVPackageKinds.h"

using Tavemo::Sorvane::CPackage;

namespace {

// The RTP option block is the only parameter block (type 0).
constexpr int32_t kRtpParamType = 0;

// A handle is the CPackage pointer the factory returned, so it has to be cast back to CPackage and
// not to a derived writer class.
CPackage* AsPackage(SVHandle handle) { return static_cast<CPackage*>(handle); }

// Runs a writer call and turns an exception into a result code, since none may cross the C
// boundary. A result the call returns normally passes through unchanged.
template <typename Fn>
SVResult Guarded(Fn&& fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return SV_ERR_MEMORY;
    } catch (...) {
        return SV_ERR_PARAM;
    }
}

}  // namespace

extern "C" {

const char* SV_GetVersion(void) { return Tavemo::Sorvane::versionText(); }

const char* SV_GetLibraryVersion(void) { return Tavemo::Sorvane::versionText(); }

SVHandle SV_CreateHandle(SVPackageType kind, const SVCreateParam* param)
{
    if (!param)
        return nullptr;
    Tavemo::Sorvane::SVPackageSetup setup;
    setup.kind = kind;
    setup.user = param->user;
    setup.alloc = param->alloc;
    setup.free = param->free;
    setup.output = param->output;
    // A record that ends before outputEx (an older, shorter layout) has none.
    if (param->size >= sizeof(SVCreateParam))
        setup.outputEx = param->outputEx;

    const Tavemo::Sorvane::SVPackageKind* row = Tavemo::Sorvane::FindPackageKind(kind);
    // An unknown kind and a kind without a writer look the same to the caller: a null handle.
    if (!row || !row->factory)
        return nullptr;
    try {
        return row->factory(setup);
    } catch (...) {
        return nullptr;
    }
}

SVResult SV_DestroyHandle(SVHandle handle)
{
    if (!handle)
        return SV_ERR_HANDLE;
    // No tailer is requested here, so a caller who wants the output finished calls SV_CreateTailer
    // first. The handle must not be used again.
    delete AsPackage(handle);
    return SV_OK;
}

SVResult SV_CreateHeader(SVHandle handle, const SVHeaderInfo* header)
{
    if (!handle)
        return SV_ERR_HANDLE;
    return Guarded([&]() -> SVResult {
        CPackage* package = AsPackage(handle);
        // Init comes before the header so that CreateHeader works on an initialised writer. A
        // nonzero result of either step is reported as SV_ERR_PARAM, whatever the writer's own
        // code was.
        if (package->Init() != 0)
            return SV_ERR_PARAM;
        if (package->CreateHeader(header, nullptr) != 0)
            return SV_ERR_PARAM;
        return SV_OK;
    });
}

SVResult SV_InputFrame(SVHandle handle, const SVFrameInfo* frame)
{
    if (!handle)
        return SV_ERR_HANDLE;
    if (!frame)
        return SV_ERR_PARAM;
    // A caller built before the record carried its start codes, or its
    // padding samples, passes a shorter record: it is read as far as it goes,
    // the rest as none.
    constexpr uint32_t kWithoutStartCodes = uint32_t(offsetof(SVFrameInfo, start_codes));
    constexpr uint32_t kWithoutPadding = uint32_t(offsetof(SVFrameInfo, padding_samples));
    if (frame->size == kWithoutStartCodes || frame->size == kWithoutPadding) {
        // Zero-filled first, so the fields the shorter record lacks read as 0. The copy cannot
        // overrun: its length is one of two field offsets inside the structure. The copy lives
        // just for this call.
        SVFrameInfo whole{};
        std::memcpy(&whole, frame, frame->size);
        whole.size = sizeof(SVFrameInfo);
        return Guarded([&]() -> SVResult { return AsPackage(handle)->InputData(&whole); });
    }
    // The size has to match exactly: a longer record is refused as well, because its layout is not
    // known here.
    if (frame->size != sizeof(SVFrameInfo)) {
        SV_LOG_ERROR("<SorvaneAPI.h> not match! May cause unknown exception, Please update!\n");
        return SV_ERR_PARAM;
    }
    return Guarded([&]() -> SVResult { return AsPackage(handle)->InputData(frame); });
}

SVResult SV_CreateTailer(SVHandle handle)
{
    if (!handle)
        return SV_ERR_HANDLE;
    return Guarded([&]() -> SVResult {
        CPackage* package = AsPackage(handle);
        // The tailer has to come before Reset, which discards what it is made from: the ASF
        // writer's Reset clears its position, index and header. When the tailer fails, Reset is
        // skipped and the writer keeps its state.
        if (package->CreateTailer(nullptr, nullptr) != 0)
            return SV_ERR_PARAM;
        if (package->Reset() != 0)
            return SV_ERR_PARAM;
        return SV_OK;
    });
}

int32_t SV_GetIndex(SVHandle handle, SVOutputData* index)
{
    if (!handle)
        return SV_ERR_HANDLE;
    return Guarded([&]() -> SVResult { return AsPackage(handle)->GetIndex(index); });
}

SVResult SV_SetParam(SVHandle handle, int32_t paramType, const SVRtpParam* block, uint32_t size)
{
    if (!handle)
        return SV_ERR_HANDLE;
    if (!block)
        return SV_ERR_PARAM;
    CPackage* package = AsPackage(handle);
    // Other writers and other parameter types accept the call without effect, and this is decided
    // before the size is looked at.
    if (package->GetKind() != SV_PACKAGE_RTP || paramType != kRtpParamType)
        return SV_OK;
    // A larger block passes; what lies beyond SVRtpParam is not read here.
    if (size < sizeof(SVRtpParam))
        return SV_ERR_PARAM;
    return Guarded([&]() -> SVResult { return package->SetRtpParam(*block); });
}

SVResult SV_SetOutputArea(SVHandle handle, SVOutputAreaCallback fn, void* user)
{
    if (!handle)
        return SV_ERR_HANDLE;
    AsPackage(handle)->SetOutputArea(fn, user);
    return SV_OK;
}

SVResult SV_GetParam(SVHandle handle, int32_t paramType, SVRtpParam* block, uint32_t* size)
{
    if (!handle)
        return SV_ERR_HANDLE;
    if (!block || !size)
        return SV_ERR_PARAM;
    CPackage* package = AsPackage(handle);
    // A size of 0 with SV_OK tells the caller that the block was not filled in.
    if (package->GetKind() != SV_PACKAGE_RTP || paramType != kRtpParamType) {
        *size = 0;
        return SV_OK;
    }
    // The size works both ways: the room in the block on entry, the bytes filled in on success.
    // After a failure it keeps the caller's value.
    if (*size < sizeof(SVRtpParam))
        return SV_ERR_PARAM;
    return Guarded([&]() -> SVResult {
        int result = package->GetRtpParam(*block);
        if (result != 0)
            return result;
        // Stamped after GetRtpParam, so the size holds whatever the writer put into the block.
        block->size = sizeof(SVRtpParam);
        *size = sizeof(SVRtpParam);
        return SV_OK;
    });
}

SVResult SV_SetEncryptKey(SVHandle handle, int32_t keyType, const uint8_t* key, int32_t length)
{
    if (!handle)
        return SV_ERR_HANDLE;
    return Guarded([&]() -> SVResult { return AsPackage(handle)->SetEncryptKey(keyType, key, length); });
}

SVResult SV_GetPacketCapacity(SVHandle handle, int32_t capabilityType, const SVCapacityEntry** list,
                              int32_t* count)
{
    if (!handle)
        return SV_ERR_HANDLE;
    if (!list || !count)
        return SV_ERR_PARAM;
    return Guarded([&]() -> SVResult { return AsPackage(handle)->GetPacketCapacityC(capabilityType, list, count); });
}

void SV_InitModule(void)
{
    // Function statics are constructed once, so repeated calls publish nothing twice but do print
    // the version again. If the second factory throws, the first stays, and the next call resumes
    // with the second.
    try {
        // Each factory lives from here to process exit, withdrawing itself then.
        static Tavemo::Sorvane::CSorvane::CFactory sorvaneFactory;
        static Tavemo::Sorvane::CFilePackage::CFactory filePackageFactory;
        Tavemo::Sorvane::libraryVersion().print();
    } catch (...) {
        // Without memory for the registry there is nothing to publish; a later call tries again.
    }
}

}  // extern "C"
