// Named options of a conversion handle: routed by the kind of converter and
// source of the handle into the parser's RTP block or the converter's own
// setter. Names outside the tables are accepted and change nothing.
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "CStreamConvManager.h"
#include "ConvOutcomeFields.h"
#include "ConvTargets.h"
#include "LindqualAPI.h"
#include "rtp/RtpOptions.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// Ties an option's two spellings to a field of the RTP block. The member pointer lets the setter
// and the getter share one table, so a new option needs just a new row.
struct ParserRtpRow {
    const char* setName;
    const char* getName;
    int32_t LQRtpParams::*field;
};

// The query spells the frame rate differently from the setter.
const ParserRtpRow kParserRtp[] = {
    {"parser_rtp_payload_type", "parser_rtp_payload_type", &LQRtpParams::rtp_payload_type},
    {"parser_rtp_encode_type", "parser_rtp_encode_type", &LQRtpParams::rtp_encode_type},
    {"parser_rtp_audio_channels", "parser_rtp_audio_channels", &LQRtpParams::rtp_audio_channels},
    {"parser_rtp_audio_sample_rate", "parser_rtp_audio_sample_rate", &LQRtpParams::rtp_audio_sample},
    {"parser_rtp_channel_count", "parser_rtp_channel_count", &LQRtpParams::rtp_channel_count},
    {"parser_rtp_channel_id", "parser_rtp_channel_id", &LQRtpParams::rtp_channel_id},
    {"parser_rtp_discard_flag", "parser_rtp_discard_flag", &LQRtpParams::rtp_discard_flag},
    {"parser_rtp_audio_payload_type", "parser_rtp_audio_payload_type", &LQRtpParams::rtp_audio_payload_type},
    {"parser_rtp_audio_encode_type", "parser_rtp_audio_encode_type", &LQRtpParams::rtp_audio_encode_type},
    {"parser_rtp_deinter_lace", "parser_rtp_deinter_lace", &LQRtpParams::rtp_deinter_lace},
    {"parser_rtp_frame_rate", "parser_rtp_framerate", &LQRtpParams::rtp_frame_rate},
};

// Public names of the MVQ converter's options and the names it knows them by.
struct MvqNameRow {
    const char* publicName;
    const char* converterName;
};

// Only the setter uses this table. The converter's name cannot be had by cutting off a fixed
// prefix: package_mvq_use_system_time becomes use_system_time, but package_mvq_bosch_osd_len keeps
// its mvq_. Matching is exact, including case.
const MvqNameRow kMvqNames[] = {
    {"package_mvq_use_system_time", "use_system_time"},
    {"package_mvq_sync_time_scale", "sync_time_scale"},
    {"package_mvq_bosch_osd_len", "mvq_bosch_osd_len"},
    {"package_mvq_exheaderdata_checkType", "mvq_exheaderdata_checkType"},
    {"package_mvq_unable_ext_header_data_check", "mvq_unable_exheaderdata_checkType"},
    {"package_mvq_use_extern_time", "use_extern_time"},
    {"package_mvq_extern_time_base_time", "extern_time_base_time"},
    {"package_mvq_fisheye_install_style", "fisheye_install_style"},
    {"package_mvq_fisheye_correct_mode", "fisheye_correct_mode"},
    {"package_mvq_fisheye_correct_mode_circleX", "fisheye_correct_mode_circleX"},
    {"package_mvq_fisheye_correct_mode_circleY", "fisheye_correct_mode_circleY"},
    {"package_mvq_fisheye_radius", "fisheye_radius"},
};

// A failed type query counts as "not RTP", so the option calls then pass over the parser instead
// of failing.
bool ParserIsRtp(LQHandle parser)
{
    int type = 0;
    return LQ_GetStreamType(parser, &type) == 0 && type == Lindqual::STREAM_TYPE_RTP;
}

}  // namespace

namespace {

// The RTP settings of an RTP stream parser; false when they cannot be read.
bool ReadRtpBlock(LQHandle parser, LQRtpParams& block)
{
    // Cleared first, so that fields a call does not fill read as 0 and not as leftover stack
    // bytes.
    std::memset(&block, 0, sizeof block);
    unsigned size = sizeof block;
    return LQ_GetParamBlock(parser, LQ_PARAMBLOCK_RTP, &block, &size) == 0;
}

}  // namespace

// The routes below are stages, not alternatives: one name is offered to the RTP converter, then to
// an RTP parser, then to the converter's own setter. An error at one stage ends the call, but what
// earlier stages have set stays set.
int CStreamConvManager::SetIntParam(int handle, const char* name, int64_t value)
{
    if (handle == 0 || !name)
        return ConvErrorParam;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        // Handled before the converter test, because a handle for raw frames has no converter and
        // must still accept this option.
        if (std::strcmp(name, kOptionReadingStopped) == 0) {
            entry.readingStopped = value != 0;
            return 0;
        }
        if (!entry.converter)
            return ConvErrorInput;
        if (IsRtpConverter(entry.converter.get())) {
            const int r = RtpSetIntOption(*entry.converter, name, value);
            if (r != 0)
                return r;
        }
        // Read, change, write back: the block is set as a whole, so the current values have to be
        // fetched first or the other fields would be lost. The write happens even when no row
        // matches the name.
        if (ParserIsRtp(entry.parser)) {
            LQRtpParams block;
            if (!ReadRtpBlock(entry.parser, block))
                return ConvErrorInput;
            // The value is cut to 32 bits on its way into the field: 4294967297 arrives as 1.
            for (const ParserRtpRow& row : kParserRtp)
                if (std::strcmp(name, row.setName) == 0)
                    block.*row.field = static_cast<int32_t>(value);
            if (LQ_SetParamBlock(entry.parser, LQ_PARAMBLOCK_RTP, &block, sizeof block) != 0)
                return ConvErrorInput;
        }
        const int32_t type = entry.converter->GetType();
        if (TargetHas(type, kTakesOptions)) {
            // Answers success without passing the option on, so the converter never learns of a
            // request for an audio format its target does not carry.
            if (TargetHas(type, kCarriesNoMpegAudio) && std::strcmp(name, "audio_encode_mp2") == 0)
                return 0;
            entry.converter->SetParam(name, value);
        } else if (TargetHas(type, kMvqOptionNames)) {
            for (const MvqNameRow& row : kMvqNames)
                if (std::strcmp(name, row.publicName) == 0)
                    entry.converter->SetParam(row.converterName, value);
        }
        return 0;
    });
}

// Counters, the write error and the outcome fields come from the handle entry and are answered
// before the converter test, so they can be read on a handle without a converter. Names no stage
// knows return 0 and leave *value untouched, so a caller should preset it.
int CStreamConvManager::GetIntParam(int handle, const char* name, int64_t* value)
{
    if (handle == 0 || !name)
        return ConvErrorParam;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (value && std::strcmp(name, kOptionFramesConverted) == 0) {
            *value = entry.tally.FramesConverted();
            return 0;
        }
        if (value && std::strcmp(name, kOptionFramesSkipped) == 0) {
            *value = entry.tally.FramesSkipped();
            return 0;
        }
        if (value && std::strcmp(name, kOptionWriteErrno) == 0) {
            // The most specific cause wins: the output file's own error, then the converter's, and
            // EIO only when a failure was recorded but neither has a number for it. A result of 0
            // means none of the three reported anything.
            int error = entry.outputFile.error();
            if (error == 0 && entry.converter)
                error = entry.converter->OutputErrno();
            if (error == 0 && entry.outputFailed)
                error = EIO;
            *value = error;
            return 0;
        }
        if (value) {
            // The callback cannot end the walk over the fields, so the flag makes it ignore the
            // rest after the first match. It also tells a field whose count is 0 from a name that
            // matched nothing.
            bool answered = false;
            ConvOutcome outcome = Outcome(entry);
            ForEachOutcomeField(outcome, [&](const char* field, const auto& count) {
                if (!answered && std::strcmp(name, field) == 0) {
                    *value = count;
                    answered = true;
                }
            });
            if (answered)
                return 0;
        }
        if (!entry.converter)
            return ConvErrorInput;
        // With a converter present, a null value pointer is a successful call that reads nothing;
        // the stages below may therefore write through it unchecked.
        if (!value)
            return 0;
        if (IsRtpConverter(entry.converter.get())) {
            const int r = RtpGetIntOption(*entry.converter, name, value);
            if (r != 0)
                return r;
        }
        if (ParserIsRtp(entry.parser)) {
            LQRtpParams block;
            if (!ReadRtpBlock(entry.parser, block))
                return ConvErrorInput;
            // Going through uint32_t keeps the sign from being extended: a field set to -1 reads
            // back as 4294967295.
            for (const ParserRtpRow& row : kParserRtp)
                if (std::strcmp(name, row.getName) == 0)
                    *value = static_cast<int64_t>(static_cast<uint32_t>(block.*row.field));
        }
        // The one name that is asked of the converter itself, and only for targets with this
        // trait.
        if (TargetHas(entry.converter->GetType(), kAnswersTimeBase) &&
            std::strcmp(name, "package_ts_timestamp_base") == 0)
            *value = entry.converter->GetParam(name);
        return 0;
    });
}

int CStreamConvManager::SetDataParam(int handle, const char* name, const void* data, int length)
{
    if (handle == 0 || !name || !data)
        return ConvErrorParam;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (std::strcmp(name, kOptionSourcePath) == 0) {
            // The length is tested first because the cast to unsigned would make a negative one
            // huge. The const_cast is needed as the parser call takes a non-const pointer. This
            // path needs no converter.
            if (length <= 0 || LQ_SetParamBlock(entry.parser, LQ_PARAMBLOCK_SOURCE_PATH, const_cast<void*>(data),
                                                static_cast<unsigned>(length)) != 0)
                return ConvErrorParam;
            return 0;
        }
        // The data calls answer a missing converter with ConvErrorTarget, where the integer calls
        // answer ConvErrorInput.
        if (!entry.converter)
            return ConvErrorTarget;
        if (IsRtpConverter(entry.converter.get()))
            return RtpSetDataOption(*entry.converter, name, data, length);
        return 0;
    });
}

// Only RTP converters are asked. For other converters the answer is 0 with buffer and *length
// unchanged, so 0 alone does not show that data was delivered.
int CStreamConvManager::GetDataParam(int handle, const char* name, void* buffer, unsigned* length)
{
    if (handle == 0 || !name || !buffer)
        return ConvErrorParam;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (!entry.converter)
            return ConvErrorTarget;
        if (IsRtpConverter(entry.converter.get()))
            return RtpGetDataOption(*entry.converter, name, buffer, length);
        return 0;
    });
}

}  // namespace Veltrane
}  // namespace Tavemo
