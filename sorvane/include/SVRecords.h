// Records and codes that the packaging library's C interface and its writers
// share: the frame, header and output descriptions, the creation record, the
// RTP option block and the capability entries, with the result codes and
// kinds they carry. SorvaneAPI.h includes it; a writer includes only this.
//
// Records keep their field order and natural x86-64 sizes; a record whose first
// field is `size` carries sizeof of the record there.
#pragma once

#include <stdint.h>

#include "Utils/StartCodeList.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SVResult;
enum {
    SV_OK = 0,
    SV_ERR_HANDLE = 1,       // null handle, or a stream packager without its inner package
    SV_ERR_PARAM = 3,        // null or bad argument, record size mismatch, writer step failed
    SV_ERR_MEMORY = 4,       // an output buffer could not be grown
    SV_ERR_UNSUPPORTED = 5,  // codec not packed by the writer, or no bytes produced
    SV_ERR_NULL_SOURCE = 6   // growable buffer only; never answered by an SV_ function
};

typedef uint32_t SVPackageType;
enum {
    SV_PACKAGE_MP4 = 0,
    SV_PACKAGE_ASF = 1,
    SV_PACKAGE_AVI = 2,
    SV_PACKAGE_MVQ = 3,
    SV_PACKAGE_FLV = 4,
    SV_PACKAGE_ASF_STREAM = 5,
    SV_PACKAGE_MOV = 6,
    SV_PACKAGE_3GP = 7,
    SV_PACKAGE_FLV_STREAM = 8,
    SV_PACKAGE_RTP = 9,
    SV_PACKAGE_TS = 10,
    SV_PACKAGE_PS = 11,
    SV_PACKAGE_MP4_NOSEEK = 12,
    SV_PACKAGE_MKV = 13,
    SV_PACKAGE_MP4_64 = 14,
    SV_PACKAGE_MOV_64 = 15,
    SV_PACKAGE_WAV = 16,
    SV_PACKAGE_QXPS = 17,
    SV_PACKAGE_GAYSPS = 18,
    SV_PACKAGE_MVQ2 = 19,
    SV_PACKAGE_GDPS = 20,
    SV_PACKAGE_CDJFPS = 21,
    SV_PACKAGE_CDJFTS = 22,
    SV_PACKAGE_TZDZTS = 24,
    SV_PACKAGE_QXTS = 25
};

// Offset kinds of an output block.
enum {
    SV_OFFSET_BEGIN = 0,    // from the start of the file
    SV_OFFSET_CURRENT = 1,  // from the current position (append)
    SV_OFFSET_END = 2       // from the end
};

// Frame kinds of SVFrameInfo::frame_type.
enum {
    SV_FRAME_VIDEO = 1,
    SV_FRAME_AUDIO = 2,
    SV_FRAME_EXTENSION = 3
};

// Capability types of SV_GetPacketCapacity.
enum {
    SV_CAPACITY_VIDEO = 0,
    SV_CAPACITY_AUDIO = 1
};

// One block of container bytes, valid only during the output call.
typedef struct SVOutputData {
    uint32_t size;         // sizeof(SVOutputData)
    const uint8_t* data;
    uint32_t length;
    uint32_t offset_type;  // SV_OFFSET_*
    uint32_t offset32;     // low 32 bits of offset, for 32-bit receivers
    int64_t offset;
} SVOutputData;

// Description of the frame that produced a block (outputEx only); zero-filled.
typedef struct SVOutputInfo {
    int32_t valid;           // 1 when filled, 0 when the frame was refused
    int32_t frame_type;
    int32_t frame_sub_type;
    int64_t pts;             // milliseconds
    int64_t dts;             // milliseconds, -1 when not known
    int32_t one;             // always 1
    int32_t encodetype;
    union {
        struct {
            int32_t width;
            int32_t height;
            int32_t frame_rate;
            uint8_t date[6];    // MVQ writer: year - 2000, month, day, hour, minute, second
        } video;
        struct {
            int32_t channels;
            int32_t bitspersample;
            int32_t samplespersec;
            int32_t bitrate;    // transport and program stream writers
            uint8_t date[6];    // MVQ writer
        } audio;
        uint8_t raw[120];
    } u;
} SVOutputInfo;

typedef int32_t (*SVOutputCallback)(const SVOutputData* block, void* user);
typedef int32_t (*SVOutputCallbackEx)(const SVOutputData* block, const SVOutputInfo* info, void* user);
typedef void* (*SVAllocCallback)(int32_t length);
// Memory of at least `length` bytes where the next block may be written, valid
// until that block's output call; null when the receiver has none to lend.
typedef uint8_t* (*SVOutputAreaCallback)(uint32_t length, void* user);
typedef void (*SVFreeCallback)(void* memory);

// Creation record, read once by SV_CreateHandle.
typedef struct SVCreateParam {
    uint32_t size;                 // sizeof(SVCreateParam); smaller records have no outputEx
    void* user;                    // handed back to every output callback
    SVAllocCallback alloc;         // null: heap byte arrays
    SVFreeCallback free;           // null: matching release
    SVOutputCallback output;       // may be null
    SVOutputCallbackEx outputEx;   // may be null; read only from a full-size record
} SVCreateParam;

// One slice/block entry of SVFrameInfo::block_list.
typedef struct SVBlockEntry {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int32_t data_offset;
    int32_t reserved;
} SVBlockEntry;

// One frame; the caller keeps ownership of it and of the memory it points to.
typedef struct SVFrameInfo {
    uint32_t size;                 // sizeof(SVFrameInfo)
    const uint8_t* frame_pointer;  // elementary-stream access unit or audio frame(s)
    uint32_t frame_size;
    int32_t frame_type;            // SV_FRAME_*
    int32_t frame_sub_type;        // 0, 8, 18, 20 key kinds; 1 P, 2 B, 19 dependent
    int32_t encodetype;
    uint32_t timestamp;            // milliseconds; 0 = none
    uint32_t time;                 // wall-clock seconds since 1970; 0 unknown
    int32_t width;
    int32_t height;
    uint32_t frame_rate;           // 0 = not known
    int32_t deinterlace;
    int32_t samplespersec;
    int32_t bitspersample;
    int32_t channels;
    int32_t bitrate;
    uint8_t reserved1[2];
    uint16_t encrypt_offset;
    uint32_t encrypt_length;
    uint32_t sequence;
    uint8_t status;                // 1: discontinuity before this frame
    uint8_t fisheye_correct_mode;
    int16_t fisheye_radius;
    int16_t fisheye_correct_mode_circleX;
    int16_t fisheye_correct_mode_circleY;
    uint8_t fisheye_install_style;
    uint8_t reserved2[135];
    uint32_t custom_data_length;
    const uint8_t* custom_data;
    uint8_t ext_value1;
    uint8_t ext_value2;
    uint8_t matotalchannels;
    uint8_t macurchannel;
    uint32_t block_list_present;
    int32_t n_slice;
    int32_t m_slice;
    const SVBlockEntry* block_list;  // n_slice x m_slice entries
    uint32_t rotationangle;
    int16_t tpcompanytype;
    int16_t tpstreamheaderlen;
    // Video: `timestamp` (the presentation time) minus the decoding time in
    // milliseconds, for pictures decoded ahead of pictures shown before them;
    // 0 when both times agree.
    int32_t composition_offset;
    // Audio: samples at the start of the stream that only fill the decoder
    // (an encoder's delay), at samplespersec; 0 for none. The MP4 writers
    // leave them out of the track's presentation; the FLV, AVI and ASF
    // writers leave out the AAC frames that hold nothing else.
    int32_t priming_samples;
    // 1: `timestamp` counts from the start of the presentation (the first
    // frame of the track that starts first), so the FLV and ASF writers start
    // each track at its first frame's stamp; 0: they start the pictures at 0
    // and place the audio against the first picture.
    uint8_t stamps_from_start;
    // Video: the frame rate as a fraction, frame_rate_num frames every
    // frame_rate_den seconds (30000/1001 where frame_rate says 30); 0/0 when
    // frame_rate, whole frames per second, is all that is known.
    uint32_t frame_rate_num;
    uint32_t frame_rate_den;
    // Video: the start codes of the picture at frame_pointer as its parser
    // found them, for the writers to reuse; a list that does not describe
    // those very bytes (null data, another pointer or size) is not read.
    StartCodeList start_codes;
    // Audio: samples at the end of this frame that only pad it (an encoder's
    // last frames, completed past the last sample it was given), at
    // samplespersec; 0 for none. The MP4 writers end the track's
    // presentation before them.
    int32_t padding_samples;
} SVFrameInfo;

// Header and options of SV_CreateHeader; zero-filled by the caller.
typedef struct SVHeaderInfo {
    uint32_t size;
    int32_t video_present;
    int32_t video_encodetype;
    int32_t video_width;
    int32_t video_height;
    int32_t frame_rate;            // below 1 counts as 0
    uint8_t reserved1[108];
    int32_t audio_present;
    int32_t audio_encodetype;
    int32_t audio_channels;
    int32_t audio_bitspersample;
    int32_t audio_samplespersec;
    uint8_t reserved2[108];
    int32_t preheaderlen;          // MP4: free box reserved after ftyp
    int32_t ts_timestamp_base;     // transport stream: first time base in ms; -1 none
    int32_t use_system_time;       // MVQ options
    int32_t sync_time_scale;
    uint8_t osd_len_present;
    uint8_t osd_len;
    uint8_t ext_check_type;        // 0 not set, else check type + 1
    uint8_t ext_check_disabled;
    uint8_t reserved3[104];
} SVHeaderInfo;

// RTP options of SV_SetParam / SV_GetParam.
typedef struct SVRtpParam {
    uint32_t size;
    int32_t max_rtp_packet_length;   // 0 reads back as 1000
    uint32_t rtp_sequence_number;    // 16 bits used
    uint32_t rtp_timestamp;
    uint32_t rtp_ssrc;
    int32_t rtp_audio_sample;
    int32_t rtp_payload_type;
    const uint8_t* rtp_extension_data;
    int32_t rtp_extension_data_length;
    const uint8_t* rtp_custom_data;
    int32_t rtp_custom_data_length;  // below 128
    int32_t rtp_packet_output_all_flag;
    int32_t rtp_audio_payload_type;
    const uint8_t* rtp_audio_custom_data;
    int32_t rtp_audio_custom_data_length;  // at most 4
    uint32_t rtp_audio_sequence_number;    // 16 bits used
    uint32_t rtp_audio_timestamp;
    uint32_t rtp_audio_ssrc;
} SVRtpParam;

// One entry of a capability list; zero where the writer sets no constraint.
typedef struct SVCapacityEntry {
    uint32_t encodetype;
    uint32_t samplespersec;
    uint32_t bitspersample;
    uint32_t channels;
    uint32_t reserved[4];
} SVCapacityEntry;

#ifdef __cplusplus
}
#endif
