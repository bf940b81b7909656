#include "mkvpacket/CSegInfo.h"

#include "SVByteSink.h"
#include "mkvpacket/EbmlWriter.h"
#include "mkvpacket/MkvIds.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Block and cluster times count milliseconds.
constexpr uint64_t kTimecodeScale = 1000000;

}  // namespace

void CSegInfo::SetInfo(int64_t dateUtc, const std::string& application)
{
    m_dateUtc = dateUtc;
    m_application = application;
}

uint64_t CSegInfo::Write(std::vector<uint8_t>& out)
{
    std::vector<uint8_t> body;
    CSVByteSink s(body);
    Ebml::Uint(s, MkvId::kTimecodeScale, kTimecodeScale, 3);
    Ebml::Int64(s, MkvId::kDateUtc, m_dateUtc);
    Ebml::String(s, MkvId::kMuxingApp, m_application.c_str());
    Ebml::String(s, MkvId::kWritingApp, m_application.c_str());

    const size_t before = out.size();
    CSVByteSink o(out);
    Ebml::Id(o, MkvId::kInfo);
    Ebml::Size8(o, body.size());
    o.Bytes(body.data(), body.size());
    m_lastBody = body.size();
    return out.size() - before;
}

uint64_t CSegInfo::GetSize() const
{
    std::vector<uint8_t> scratch;
    return const_cast<CSegInfo*>(this)->Write(scratch);
}

}  // namespace Sorvane
}  // namespace Tavemo
