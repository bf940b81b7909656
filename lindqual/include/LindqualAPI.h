// Flat interface of the parsing library: open a stream handle, push blocks of
// recording bytes, pull one frame description per frame, close the handle.
//
// Handles are 1..4095 and any thread may call any function, but calls on one
// handle must be serialised by the caller: the engine behind a handle does
// not lock its input or frame list. Closing a handle while another thread's
// call is running on it is safe; the engine goes when that call returns.
//
// Frame pointers handed out by LQ_GetFrame point into the engine's buffers
// and stay valid until the next LQ_InputData, LQ_FlushStream,
// LQ_ResetStream or LQ_Close on the handle; frames not fetched before the
// next LQ_InputData are dropped.
//
// Every function answers an LQErrorCode unless said otherwise.
#pragma once

#include <stdint.h>

#include "LQAnnouncedStreams.h"
#include "LQErrorCode.h"
#include "LQFrameInfo.h"
#include "LQKeyBlock.h"

typedef uint32_t LQHandle;

// The block of LQ_SetParamBlock / LQ_GetParamBlock type 0: the RTP options,
// each named by the integer parameter it carries.
struct LQRtpParams {
    int32_t reserved;
    int32_t rtp_encode_type;
    int32_t rtp_payload_type;
    int32_t rtp_audio_sample;
    int32_t rtp_audio_channels;
    int32_t rtp_channel_count;
    int32_t rtp_channel_id;
    int32_t rtp_discard_flag;
    int32_t rtp_audio_payload_type;
    int32_t rtp_audio_encode_type;
    int32_t rtp_deinter_lace;
    int32_t rtp_frame_rate;
};

// Parameter block types besides the key blocks 2..8 (LQKeyBlockType).
// Type 1 is the path of the file the handle's bytes come from (the path's
// bytes, no terminator needed, at most LQ_SOURCE_PATH_MAX): a parser that
// finds its way by what lies ahead in the file (an AVI reader reads the
// file's index) opens it read-only; a path that is no regular file, or that
// cannot be opened, changes nothing.
enum { LQ_PARAMBLOCK_RTP = 0, LQ_PARAMBLOCK_SOURCE_PATH = 1 };
enum { LQ_SOURCE_PATH_MAX = 4096 };

extern "C" {

// "1.3.44.43795"; static text.
const char* LQ_GetVersion();
const char* LQ_GetVersionText();
// Remembers the module instance held in the record's second 32-bit field. 0.
// A 32-bit instance names no folder here: the file-system adapter library
// is looked for in the program's own folder, the only folder modules are
// loaded from.
int LQ_SetModuleInstance(const void* moduleRecord);
// 0; nothing to release.
int LQ_Uninit();
// Capability bits of a stream type (bit 0 stream parser, bit 1 file front
// end; 0 for an unknown type). 6 for a null pointer.
int LQ_GetTypeCapability(int streamType, int* capability);
// The static text of an error code; 6 for a null pointer.
int LQ_GetErrorText(unsigned code, const char** text);

// A stream handle whose type is judged from the data, or 0 on failure. The
// buffer size is kept but has no effect: buffers grow as needed.
LQHandle LQ_OpenStream(int bufferSize);
// As LQ_OpenStream with the type fixed (0 still means: judge it).
LQHandle LQ_OpenStreamWithType(int streamType, int bufferSize);
// Parses a block: 0; 1 bad handle; 6 for a null block or a length <= 0; 15
// while the type is not recognised yet; 3 when the type has no parser; 13;
// or a parser's code.
int LQ_InputData(LQHandle handle, const uint8_t* data, int length);
// The next block read straight into the handle's input, sparing the copy
// LQ_InputData makes: LQ_GetInputSpace drops the frames of the previous call
// and lends `length` writable bytes, valid until the next call on the
// handle (null for a bad handle, a length <= 0, a handle that takes packets,
// or when memory fails: the caller uses LQ_InputData then).
// LQ_CommitInput parses the first `length` bytes written there and answers
// as LQ_InputData; 6 as well without space lent or for a length beyond it.
uint8_t* LQ_GetInputSpace(LQHandle handle, int length);
int LQ_CommitInput(LQHandle handle, int length);
// 0 and the next frame; 14 when none is ready (the fields the fill writes
// are then 0); 1 bad handle (the record is untouched); 6 for a null record.
int LQ_GetFrame(LQHandle handle, Tavemo::Lindqual::LQFrameInfo* out);
// 6 for a null pointer; 1 bad handle (*type = 0); 0 with the type (0 while
// not judged).
int LQ_GetStreamType(LQHandle handle, int* type);
// 0 and the streams the source has announced so far (a record of zeros
// while it has announced none, or when its format announces nothing); 6 for
// a null record; 1 bad handle (the record is untouched).
int LQ_GetAnnouncedStreams(LQHandle handle, Tavemo::Lindqual::LQAnnouncedStreams* out);
// Key of type 1 (the library's AES) or 8 (49-byte key records).
int LQ_SetStreamKey(LQHandle handle, int keyType, const void* key, int length);
// Block type 0: LQRtpParams (size at least 48); types 2..8: one LQKeyBlock
// (size exactly sizeof(LQKeyBlock)); other types: 0, nothing happens.
int LQ_SetParamBlock(LQHandle handle, int blockType, void* block, unsigned size);
// Block type 0: fills LQRtpParams from the parser's options (*size at least
// 48 on entry, 48 on return); other types: *size = 0.
int LQ_GetParamBlock(LQHandle handle, int blockType, void* block, unsigned* size);
// The bytes the engine keeps for the next block.
int LQ_GetRemainData(LQHandle handle, uint8_t** data, int* length);
// End of input: the parser delivers what it still holds; 15 without a parser.
int LQ_FlushStream(LQHandle handle);
// Drops frames and buffered input; the parser and the type stay. 0.
int LQ_ResetStream(LQHandle handle);

// Drops the handle: 0, or 1 when it is not open. The engine is destroyed as
// soon as no call uses it.
int LQ_Close(LQHandle handle);
// The engine's last non-zero result; 1 for a handle that is not open.
int LQ_GetLastError(LQHandle handle);

}  // extern "C"
