/*
 * Gives access by name to single fields of the RTP packetiser block. Two tables tie option names
 * to block members, one for numbers and one for byte data. Each setter reads the whole block,
 * changes the matching field and writes everything back, so the other settings survive. Callers
 * should ask IsRtpConverter first, since the helpers cast the converter without checking it.
 */
#include "rtp/RtpOptions.h"

#include <cstring>

#include "ConvTargets.h"
#include "rtp/CRtpStreamConv.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// The kind decides which of the two member pointers is used; the other is null. A new row must
// have the two in agreement, or a null member pointer would be followed.
struct IntRow {
    const char* setName;
    const char* getName;
    int32_t kind;  // 0 signed field, 1 unsigned field
    int32_t SVRtpParam::*signedField;
    uint32_t SVRtpParam::*unsignedField;
};

// The query spells the all-output flag "packet_", the setter "package_".
const IntRow kIntRows[] = {
    {"package_rtp_payload_type", "package_rtp_payload_type", 0, &SVRtpParam::rtp_payload_type, nullptr},
    {"package_rtp_sequence_number", "package_rtp_sequence_number", 1, nullptr, &SVRtpParam::rtp_sequence_number},
    {"package_rtp_ssrc", "package_rtp_ssrc", 1, nullptr, &SVRtpParam::rtp_ssrc},
    {"package_rtp_timestamp", "package_rtp_timestamp", 1, nullptr, &SVRtpParam::rtp_timestamp},
    {"package_rtp_max_packet_length", "package_rtp_max_packet_length", 0, &SVRtpParam::max_rtp_packet_length,
     nullptr},
    {"package_rtp_audio_sample", "package_rtp_audio_sample", 0, &SVRtpParam::rtp_audio_sample, nullptr},
    {"package_rtp_all_output_flag", "packet_rtp_all_output_flag", 0, &SVRtpParam::rtp_packet_output_all_flag,
     nullptr},
    {"package_rtp_audio_payload_type", "package_rtp_audio_payload_type", 0, &SVRtpParam::rtp_audio_payload_type,
     nullptr},
    {"package_rtp_audio_sequence_number", "package_rtp_audio_sequence_number", 1, nullptr,
     &SVRtpParam::rtp_audio_sequence_number},
    {"package_rtp_audio_timestamp", "package_rtp_audio_timestamp", 1, nullptr, &SVRtpParam::rtp_audio_timestamp},
    {"package_rtp_audio_ssrc", "package_rtp_audio_ssrc", 1, nullptr, &SVRtpParam::rtp_audio_ssrc},
};

// Pointer and length belong together and are set as a pair.
struct DataRow {
    const char* name;
    const uint8_t* SVRtpParam::*data;
    int32_t SVRtpParam::*length;
};

const DataRow kDataRows[] = {
    {"package_rtp_custom_data", &SVRtpParam::rtp_custom_data, &SVRtpParam::rtp_custom_data_length},
    {"package_rtp_extension_data", &SVRtpParam::rtp_extension_data, &SVRtpParam::rtp_extension_data_length},
    {"package_rtp_audio_custom_data", &SVRtpParam::rtp_audio_custom_data, &SVRtpParam::rtp_audio_custom_data_length},
};

bool ReadBlock(IStreamConv& converter, SVRtpParam& block)
{
    // Zeroed first, so no field holds leftover stack data when the read fills only part of the
    // block.
    std::memset(&block, 0, sizeof block);
    return static_cast<CRtpStreamConv&>(converter).GetRtpParams(&block) == 0;
}

bool WriteBlock(IStreamConv& converter, SVRtpParam& block)
{
    block.size = sizeof block;
    return static_cast<CRtpStreamConv&>(converter).SetRtpParams(block) == 0;
}

}  // namespace

bool IsRtpConverter(const IStreamConv* converter)
{
    // Null is allowed and answers false.
    return converter && TargetHas(converter->GetType(), kRtpPackets);
}

// An unknown name matches no row: the block is written back unchanged and the call still returns 0
// if that succeeds.
int RtpSetIntOption(IStreamConv& converter, const char* name, int64_t value)
{
    SVRtpParam block;
    if (!name || !ReadBlock(converter, block))
        return ConvErrorInput;
    for (const IntRow& row : kIntRows) {
        if (std::strcmp(name, row.setName) != 0)
            continue;
        // Both kinds keep only 32 bits, so 4294967296 is stored as 0 in an unsigned field.
        if (row.kind == 0)
            block.*row.signedField = static_cast<int32_t>(value);
        else
            block.*row.unsignedField = static_cast<uint32_t>(value);
    }
    return WriteBlock(converter, block) ? 0 : ConvErrorInput;
}

int RtpGetIntOption(IStreamConv& converter, const char* name, int64_t* value)
{
    SVRtpParam block;
    if (!name || !ReadBlock(converter, block))
        return ConvErrorInput;
    // Without a place for the value, the call only tells whether the block could be read.
    if (!value)
        return 0;
    for (const IntRow& row : kIntRows) {
        if (std::strcmp(name, row.getName) != 0)
            continue;
        // Signed fields also pass through an unsigned type, so a stored -1 is returned as
        // 4294967295. An unknown name leaves the value untouched.
        const uint32_t raw = row.kind == 0 ? static_cast<uint32_t>(block.*row.signedField) : block.*row.unsignedField;
        *value = static_cast<int64_t>(raw);
    }
    return 0;
}

int RtpSetDataOption(IStreamConv& converter, const char* name, const void* data, int length)
{
    SVRtpParam block;
    if (!name || !ReadBlock(converter, block))
        return ConvErrorInput;
    for (const DataRow& row : kDataRows) {
        if (std::strcmp(name, row.name) == 0) {
            // Only the pointer goes into the block; the bytes are not copied here, so they must
            // remain valid at least until the block has been written.
            block.*row.data = static_cast<const uint8_t*>(data);
            block.*row.length = length;
        }
    }
    return WriteBlock(converter, block) ? 0 : ConvErrorInput;
}

// On entry length holds the buffer's capacity, on return the number of bytes copied. An unknown
// name leaves it as it was, so 0 as a result does not prove that data was delivered.
int RtpGetDataOption(IStreamConv& converter, const char* name, void* buffer, unsigned* length)
{
    SVRtpParam block;
    if (!name || !ReadBlock(converter, block))
        return ConvErrorInput;
    if (!length)
        return 0;
    for (const DataRow& row : kDataRows) {
        if (std::strcmp(name, row.name) != 0)
            continue;
        const int32_t stored = block.*row.length;
        const uint8_t* bytes = block.*row.data;
        // Data is copied whole or not at all: 12 stored bytes and room for 8 give length 0 and the
        // result 0, the same answer as when nothing is stored.
        if (stored <= 0 || !bytes || static_cast<unsigned>(stored) > *length) {
            *length = 0;
            return 0;
        }
        std::memcpy(buffer, bytes, static_cast<size_t>(stored));
        *length = static_cast<unsigned>(stored);
    }
    return 0;
}

}  // namespace Veltrane
}  // namespace Tavemo
