/*
 * Drives a packager and delivers the blocks it emits to an open file or to a callback. An open
 * call settles the destination, then Start registers Sink and asks for the header; inputFrame adds
 * frames, and close has the trailer written before the file is closed. Sink answers 0 even when a
 * write fails, so failures gather in m_writeFailed until close reports them. Fail leaves a code as
 * the thread's error and returns false.
 */
#include "CFilePackage.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "Baskel3/Error.h"
#include "CSorvane.h"
#include "CSorvaneDataImpl.h"
#include "SVComponentFrame.h"
#include "SVComponentKinds.h"
#include "SVLibraryVersion.h"
#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

CFilePackage::CFilePackage(const Baskel::flex_string& format)
    : m_package(CreateComponentPackager(FindFileComponentKind(format.c_str()))),
      m_file(new Baskel::CLfsFile())
{
}

CFilePackage::~CFilePackage()
{
    // The packager holds a raw pointer to this object for Sink, so it is destroyed while m_file
    // still exists.
    m_package.reset();
    if (m_file)
        m_file->close();
}

Baskel::CLibraryVersion CFilePackage::getVersion() { return libraryVersion(); }

bool CFilePackage::Fail(int code) const
{
    Baskel::setThreadError(code);
    return false;
}

int32_t CFilePackage::Sink(const SVOutputData* block, void* user)
{
    auto* self = static_cast<CFilePackage*>(user);
    // A null data pointer passes only together with a length of 0.
    if (!block || (!block->data && block->length))
        return 0;
    // An open file takes precedence: the callback gets blocks only while no file is open.
    if (self->m_file->isOpen()) {
        // Each block carries its own position, which lets a packager go back and patch bytes it
        // wrote earlier. A short write counts as a failure, just like a failed seek.
        if (self->m_file->seek(block->offset, static_cast<int>(block->offset_type)) < 0 ||
            self->m_file->write(block->data, block->length) != static_cast<int64_t>(block->length)) {
            // Only the first failure since Start is logged; later blocks are still attempted.
            if (!self->m_writeFailed)
                SV_LOG_ERROR("Block of %u bytes at %lld not written: %s.\n", block->length,
                             static_cast<long long>(block->offset), std::strerror(errno));
            self->m_writeFailed = true;
        }
        return 0;
    }
    if (!self->m_proc.empty()) {
        Component::PropertyMap props;
        props["fileoffset"] = block->offset;
        props["offsettype"] = block->offset_type;
        CSorvaneDataImpl view(block->data, static_cast<int32_t>(block->length));
        self->m_proc(props, view);
    }
    return 0;
}

bool CFilePackage::Start()
{
    m_writeFailed = false;
    // Sink has to be registered before CreateHeader, which may already emit the first block.
    m_package->SetOutputCallback(&Sink, this);
    m_package->Init();
    m_package->CreateHeader(nullptr, nullptr);
    return true;
}

bool CFilePackage::openToProc(SorvaneDataProc proc)
{
    if (proc.empty())
        return Fail(kComponentBadArgument);
    if (!m_package)
        return Fail(kComponentNoPackager);
    m_proc = proc;
    return Start();
}

bool CFilePackage::openToFile(const char* path)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!path)
        return Fail(kComponentBadArgument);
    if (m_file->isOpen())
        m_file->close();
    if (!m_file->open(path, Baskel::FileOperations::OPEN_WRITE | Baskel::FileOperations::OPEN_CREATE |
                                Baskel::FileOperations::OPEN_NO_INHERIT))
        return Fail(kComponentOpenFile);
    return Start();
}

bool CFilePackage::inputFrame(const uint8_t* data, int32_t length, Component::PropertyMap& props)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    try {
        ComponentFrame frame;
        if (!FrameFromInput(data, length, props, &frame))
            return Fail(kComponentBadArgument);
        // The packager's own answer becomes the thread's error, so the caller can learn why a
        // frame was refused.
        const int result = m_package->InputData(&frame.frame);
        return result == SV_OK ? true : Fail(result);
    } catch (const std::bad_alloc&) {
        return Fail(SV_ERR_MEMORY);
    }
}

bool CFilePackage::close()
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    try {
        // The trailer may still send blocks and patches through Sink, so it comes while the file
        // is open and before Reset drops the per-file state.
        m_package->CreateTailer(nullptr, nullptr);
        m_package->Reset();
    } catch (const std::bad_alloc&) {
        // Without memory the trailer may be incomplete, so this counts as a failed write; the file
        // is still closed below.
        m_writeFailed = true;
    }
    if (m_file->isOpen()) {
        // What the stream still buffers goes out here: a full disk shows now.
        const bool flushed = m_file->flush();
        // Called even after a failed flush; joining the two calls with && would skip it.
        const bool closed = m_file->close();
        if (!flushed || !closed) {
            if (!m_writeFailed)
                SV_LOG_ERROR("Closing the file failed: %s.\n", std::strerror(errno));
            m_writeFailed = true;
        }
    }
    // A file that misses blocks is not a finished file.
    return m_writeFailed ? Fail(kComponentOpenFile) : true;
}

bool CFilePackage::getIndex(Memory::TSharedPtr<ISorvaneData>& out, Component::PropertyMap& props)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    SVOutputData index{};
    index.size = sizeof index;
    // Zero or less means there is no index, as with the base packager's answer of 0; no error code
    // is set here for that.
    if (m_package->GetIndex(&index) <= 0)
        return false;
    if (!index.data || index.length == 0)
        return Fail(kComponentNoOutput);
    try {
        out.reset(new CSorvaneDataImpl(index.data, static_cast<int32_t>(index.length)));
    } catch (const std::bad_alloc&) {
        return Fail(SV_ERR_MEMORY);
    }
    props["seekpos"] = index.offset32;
    props["seektype"] = index.offset_type;
    return true;
}

bool CFilePackage::getCapacity(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!list || !count)
        return Fail(kComponentBadArgument);
    const int result = m_package->GetPacketCapacityCPP(type, list, count);
    return result == SV_OK ? true : Fail(result);
}

}  // namespace Sorvane
}  // namespace Tavemo
