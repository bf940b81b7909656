// Base of the MP4 box tree: every box knows its children, takes the track
// parameters when its track starts, takes each sample's description, computes
// its size bottom-up and serialises itself, big-endian, into a growable buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "CSVBuffer.h"
#include "mp4packet/Box/Mp4Records.h"

namespace Tavemo {
namespace Sorvane {

// Indexes into the box type table.
enum Mp4BoxType : int {
    kBoxFreeSpacer = 0,  // the 8-byte free box in front of a media data header
    kBoxFtyp = 1,
    kBoxMdat = 2,
    kBoxMoov = 3,
    kBoxFree = 4,
    kBoxSkip = 5,
    kBoxMvhd = 6,
    kBoxTrak = 7,
    kBoxTkhd = 8,
    kBoxMdia = 9,
    kBoxMdhd = 10,
    kBoxHdlr = 11,
    kBoxMinf = 12,
    kBoxVmhd = 13,
    kBoxSmhd = 14,
    kBoxDinf = 15,
    kBoxStbl = 16,
    kBoxStsd = 17,
    kBoxStts = 18,
    kBoxStsz = 19,
    kBoxStsc = 20,
    kBoxStss = 21,
    kBoxStco = 22,
    kBoxDref = 23,
    kBoxUrl = 24,
    kBoxUrn = 25,
    kBoxAvc1 = 26,
    kBoxAvcC = 27,
    kBoxMp4v = 28,
    kBoxMp4a = 29,
    kBoxEsds = 30,
    kBoxQxav = 31,
    kBoxJpeg = 32,
    kBoxWave = 33,
    kBoxFrma = 34,
    kBoxCo64 = 35,
    kBoxHvc1 = 36,
    kBoxHvcC = 37,
    kBoxMp2v = 38,
    kBoxAlaw = 39,
    kBoxCtts = 40,
    kBoxTypeCount
};

// The four characters of a box type; "????" outside the table.
const char* BoxTypeName(int type);

class CBox {
public:
    CBox(int type, int mode);
    virtual ~CBox();
    CBox(const CBox&) = delete;
    CBox& operator=(const CBox&) = delete;

    // Takes the track parameters (a VideoTrackInfo, AudioTrackInfo or
    // ExtensionTrackInfo by track type). The base only updates the size.
    virtual void Init(int trackType, const void* info);
    // Takes one sample's description. False when the sample could not be
    // recorded (a table could not grow); nothing of it is kept then.
    virtual bool AddSample(int trackType, SampleInfo* sample);
    // Recomputes the content size (children first) and the box size.
    virtual uint32_t UpdateSize();
    // Header and content; the bytes appended, 0 for a null buffer.
    virtual uint32_t Write(CSVBuffer* buffer);
    uint32_t GetSize() const { return m_size; }
    // The 8-byte header: size, then the type characters.
    virtual uint32_t WriteHeader(CSVBuffer& buffer);

    int GetType() const { return m_type; }
    bool IsReady() const { return m_ready; }

protected:
    // The content size from the box's own fields and its children, which it
    // updates first.
    virtual uint32_t ContentSize() { return m_contentSize; }
    virtual uint32_t WriteData(CSVBuffer& buffer);
    // The text logged when the content written differs from the size computed;
    // null for boxes that do not check.
    virtual const char* SizeWarning() const { return nullptr; }
    virtual void WarnSizeMismatch(uint32_t written) const;

    uint32_t m_contentSize = 0;
    bool m_ready = false;
    uint32_t m_size = 8;
    int m_type;
    int m_mode;
};

// A box or null when it cannot be allocated; a parent leaves a missing child
// out when it sizes and writes itself.
template <typename T, typename... Args>
std::unique_ptr<T> MakeBox(Args&&... args)
{
    try {
        return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Size and serialisation of an optional child.
inline uint32_t UpdatedSize(CBox* box) { return box ? box->UpdateSize() : 0; }
inline uint32_t SizeOf(const CBox* box) { return box ? box->GetSize() : 0; }
inline uint32_t WriteBox(CBox* box, CSVBuffer& buffer) { return box ? box->Write(&buffer) : 0; }

// Big-endian fields appended to a buffer; each answers the bytes appended
// (0 when the buffer could not grow).
uint32_t PutU8(CSVBuffer& buffer, uint32_t v);
uint32_t PutBE16(CSVBuffer& buffer, uint32_t v);
uint32_t PutBE24(CSVBuffer& buffer, uint32_t v);
uint32_t PutBE32(CSVBuffer& buffer, uint32_t v);
uint32_t PutBE64(CSVBuffer& buffer, uint64_t v);
uint32_t PutFourCC(CSVBuffer& buffer, const char* fourcc);
uint32_t PutBytes(CSVBuffer& buffer, const uint8_t* data, uint32_t length);
uint32_t PutZeros(CSVBuffer& buffer, uint32_t count);

}  // namespace Sorvane
}  // namespace Tavemo
