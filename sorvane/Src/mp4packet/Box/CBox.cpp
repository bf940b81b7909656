#include "mp4packet/Box/CBox.h"

#include <algorithm>

#include "SVByteOrder.h"
#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr const char* kBoxTypes[kBoxTypeCount] = {
    "free", "ftyp", "mdat", "moov", "free", "skip", "mvhd", "trak", "tkhd", "mdia",
    "mdhd", "hdlr", "minf", "vmhd", "smhd", "dinf", "stbl", "stsd", "stts", "stsz",
    "stsc", "stss", "stco", "dref", "url ", "urn ", "avc1", "avcC", "mp4v", "mp4a",
    "esds", "QXAV", "jpeg", "wave", "frma", "co64", "hvc1", "hvcC", "mp2v", "alaw",
    "ctts",
};

}  // namespace

const char* BoxTypeName(int type)
{
    if (type < 0 || type >= kBoxTypeCount)
        return "????";
    return kBoxTypes[type];
}

CBox::CBox(int type, int mode) : m_type(type), m_mode(mode) {}

CBox::~CBox() = default;

void CBox::Init(int, const void*) { UpdateSize(); }

bool CBox::AddSample(int, SampleInfo*) { return true; }

uint32_t CBox::UpdateSize()
{
    m_contentSize = ContentSize();
    m_size = m_contentSize + 8;
    return m_size;
}

uint32_t CBox::Write(CSVBuffer* buffer)
{
    if (!buffer)
        return 0;
    uint32_t n = WriteHeader(*buffer);
    uint32_t content = WriteData(*buffer);
    if (SizeWarning() && content != m_contentSize)
        WarnSizeMismatch(content);
    return n + content;
}

uint32_t CBox::WriteHeader(CSVBuffer& buffer)
{
    return PutBE32(buffer, m_size) + PutFourCC(buffer, BoxTypeName(m_type));
}

uint32_t CBox::WriteData(CSVBuffer&) { return 0; }

void CBox::WarnSizeMismatch(uint32_t) const { SV_LOG_WARN("%s", SizeWarning()); }

uint32_t PutU8(CSVBuffer& buffer, uint32_t v)
{
    uint8_t b[1];
    WriteU8(b, v);
    return buffer.AppendGrow(b, sizeof b) == 0 ? sizeof b : 0;
}

uint32_t PutBE16(CSVBuffer& buffer, uint32_t v)
{
    uint8_t b[2];
    WriteBE16(b, v);
    return buffer.AppendGrow(b, sizeof b) == 0 ? sizeof b : 0;
}

uint32_t PutBE24(CSVBuffer& buffer, uint32_t v)
{
    uint8_t b[3];
    WriteBE24(b, v);
    return buffer.AppendGrow(b, sizeof b) == 0 ? sizeof b : 0;
}

uint32_t PutBE32(CSVBuffer& buffer, uint32_t v)
{
    uint8_t b[4];
    WriteBE32(b, v);
    return buffer.AppendGrow(b, sizeof b) == 0 ? sizeof b : 0;
}

uint32_t PutBE64(CSVBuffer& buffer, uint64_t v)
{
    uint8_t b[8];
    WriteBE64(b, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
    return buffer.AppendGrow(b, sizeof b) == 0 ? sizeof b : 0;
}

uint32_t PutFourCC(CSVBuffer& buffer, const char* fourcc)
{
    return buffer.AppendGrow(fourcc, 4) == 0 ? 4 : 0;
}

uint32_t PutBytes(CSVBuffer& buffer, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return 0;
    return buffer.AppendGrow(data, length) == 0 ? length : 0;
}

uint32_t PutZeros(CSVBuffer& buffer, uint32_t count)
{
    static const uint8_t kZeros[4096] = {};
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = std::min<uint32_t>(count - done, sizeof kZeros);
        if (buffer.AppendGrow(kZeros, n) != 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace Sorvane
}  // namespace Tavemo
