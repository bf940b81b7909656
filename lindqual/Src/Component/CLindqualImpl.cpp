/*
 * Serves the parser component by passing its calls to one stream analyzer and turning the engine's
 * results into a bool and, on many paths, the thread's last error. Data enters through inputPacket
 * or inputData, and each frame request then takes at most one frame out through NextFrame.
 * getFrame hands out pointers and named properties, while getFramePacket hands out packets and a
 * fixed record. Options are sorted by name: a few are handled or translated here, the others go to
 * the engine.
 */
#include "CLindqualImpl.h"

#include <cstring>

#include "Baskel3/Error.h"
#include "CLindqualDataImpl.h"
#include "FramePackets.h"
#include "LQErrorCode.h"
#include "LQFrameProperties.h"
#include "LQKeyBlock.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

Baskel::CLibraryVersion LindqualComponentVersion()
{
    return Baskel::CLibraryVersion("Lindqual", 1, 3, 44, "43795", "Mar 11 2020");
}

CLindqualImpl::CLindqualImpl(const Baskel::flex_string& sourceType, const Baskel::flex_string&) : m_engine(512000)
{
    // Type 0 means the name settled nothing, so the engine starts without a type.
    const int32_t type = StreamTypeFromName(sourceType);
    if (type != 0) {
        m_engine.InitWithType(type);
    } else {
        m_engine.Init();
    }
}

Baskel::CLibraryVersion CLindqualImpl::getVersion() { return LindqualComponentVersion(); }

bool CLindqualImpl::inputPacket(const Memory::CPacket& packet) { return ComponentAnswer(m_engine.InputPacket(packet)); }

bool CLindqualImpl::inputData(const uint8_t* data, int32_t length) { return ComponentAnswer(m_engine.InputData(data, length)); }

bool CLindqualImpl::reset() { return ComponentAnswer(m_engine.Reset()); }

// Writes info only on success, so a caller must test the result before reading it. The frame's
// packet array then has to be released by the caller, which getFrame does directly and
// getFramePacket through a guard.
int CLindqualImpl::NextFrame(FrameRecord* frame, LQFrameInfo* info)
{
    FrameExtRecord ext{};
    const int result = m_engine.GetFrame(frame, &ext);
    if (result == LQ_SUCCESS) {
        // Zero stands for "not there" in FillFrameProperties, so a field the conversion leaves
        // alone must not hold stack garbage.
        std::memset(info, 0, sizeof *info);
        FillLQFrameInfo(*info, *frame, &ext, LQ_FILL_STREAM);
    }
    return result;
}

bool CLindqualImpl::getFrame(Component::PropertyMap& properties, Memory::TSharedPtr<ILindqualData>& data)
{
    FrameRecord frame{};
    LQFrameInfo info;
    const int result = NextFrame(&frame, &info);
    // An empty list only means that no frame is ready. It gives false without touching the thread
    // error, which keeps what an earlier call left there.
    if (result == LQ_LIST_EMPTY) {
        return false;
    }
    if (result != LQ_SUCCESS) {
        return ComponentAnswer(result);
    }
    // This call gives out no packets, so the array goes back before the steps that can leave
    // early.
    ReleasePackets(frame);
    FillFrameProperties(properties, info);
    try {
        data = Memory::TSharedPtr<ILindqualData>(
            new CLindqualDataImpl(info.frame, info.frameLength, info.body, info.bodyLength));
    } catch (...) {
        // If the allocation throws, the properties are already filled while data keeps its former
        // value.
        return ComponentAnswer(LQ_OUT_OF_MEMORY);
    }
    return true;
}

bool CLindqualImpl::getFramePacket(LQPacketFrameInfo* out, std::deque<Memory::CPacket>& packets)
{
    FrameRecord frame{};
    LQFrameInfo info;
    const int result = NextFrame(&frame, &info);
    if (result != LQ_SUCCESS) {
        return result == LQ_LIST_EMPTY ? false : ComponentAnswer(result);
    }
    // Taken only once a frame is owned, and held to the end of the method so that the
    // out-of-memory returns release the packets too. It needs its name: an unnamed temporary would
    // end at this very line.
    const FramePacketsGuard owned(frame);
    // A caller that wants only the packets may pass null.
    if (out != nullptr) {
        FillPacketFrameInfo(*out, info);
    }
    try {
        // Pieces are appended, so whatever the deque held stays in front, and after a failure the
        // pieces already added remain. A frame with neither packets nor a body still answers true
        // with nothing added.
        for (uint32_t i = 0; frame.packets != nullptr && i < frame.packetCount; ++i) {
            packets.push_back(frame.packets[i]);
        }
        // Only the program stream parsers gather a frame as packet pieces; the
        // others deliver it in their own buffer, which the next input reuses,
        // so the body leaves as a packet of its own.
        if (frame.packets == nullptr && info.body != nullptr && info.bodyLength > 0) {
            Memory::CPacket body(static_cast<size_t>(info.bodyLength), 0);
            if (!body.valid() || body.getBuffer() == nullptr) {
                return ComponentAnswer(LQ_OUT_OF_MEMORY);
            }
            std::memcpy(body.getBuffer(), info.body, static_cast<size_t>(info.bodyLength));
            packets.push_back(body);
        }
    } catch (...) {
        return ComponentAnswer(LQ_OUT_OF_MEMORY);
    }
    return true;
}

bool CLindqualImpl::setParam(const char* name, int64_t value)
{
    if (name == nullptr) {
        return false;
    }
    // The end of the input: the parser hands over the frame it still holds.
    if (std::strcmp(name, "flush") == 0) {
        // A value of 0 asks for no flush and counts as success.
        return value == 0 || ComponentAnswer(m_engine.Flush());
    }
    // Callers speak component codes and the engine its own, so the value is translated before it
    // is passed on under the same name.
    if (std::strcmp(name, "rtp_encode_type") == 0) {
        value = EncodeTypeFromComponent('V', static_cast<int32_t>(value));
    } else if (std::strcmp(name, "rtp_audio_encode_type") == 0) {
        value = EncodeTypeFromComponent('A', static_cast<int32_t>(value));
    }
    return m_engine.SetParam(name, value);
}

bool CLindqualImpl::getParam(const char* name, int64_t* value)
{
    if (name == nullptr || value == nullptr) {
        return false;
    }
    // Answered here because the engine's type needs translating. Unlike getStreamType, this
    // succeeds even while no type is judged.
    if (std::strcmp(name, "streamtype") == 0) {
        *value = ComponentStreamType(m_engine.GetStreamType());
        return true;
    }
    return m_engine.GetParam(name, value);
}

bool CLindqualImpl::setParamData(const char* name, const void* data, int32_t length)
{
    if (name == nullptr || data == nullptr) {
        return false;
    }
    // Relies on ComponentKeyOption giving 0 for other names, which then fall through to the key
    // blocks below.
    if (const int32_t keyType = ComponentKeyOption(name)) {
        return ComponentAnswer(m_engine.SetKey(keyType, data, length));
    }
    static const struct {
        const char* name;
        int blockType;
    } kBlocks[] = {
        {"encrypttype_aes256_gdpr2", LQ_KEYBLOCK_AES256_WRAP}, {"encrypttype_gm_sm1_ecb", LQ_KEYBLOCK_SM1_ECB},
        {"encrypttype_gm_sm1_ofb", LQ_KEYBLOCK_SM1_OFB},       {"encrypttype_gm_sm4_ecb", LQ_KEYBLOCK_SM4_ECB},
        {"encrypttype_gm_sm4_ofb", LQ_KEYBLOCK_SM4_OFB},
    };
    for (const auto& row : kBlocks) {
        if (std::strcmp(name, row.name) == 0) {
            // Checked before the data is read as a key block; a negative length fails as well. A
            // longer buffer is accepted, but the engine is told only the size of one block.
            if (length < static_cast<int32_t>(sizeof(LQKeyBlock))) {
                return false;
            }
            return m_engine.SetKeyBlock(row.blockType, static_cast<const LQKeyBlock*>(data),
                                        static_cast<int>(sizeof(LQKeyBlock))) == LQ_SUCCESS;
        }
    }
    return false;
}

bool CLindqualImpl::getStreamType(int32_t* value)
{
    return ComponentStreamTypeAnswer(m_engine.GetStreamType(), value);
}

}  // namespace Lindqual
}  // namespace Tavemo
