// The contract between the framework and one codec: an adapter turns the
// framework's records into the calls of one codec library. The framework makes
// an adapter through its codec table, opens it, configures it, asks how much
// output a buffer can produce so that it can provide the room, codes buffers
// and closes it.
#pragma once

#include <cstdint>

#include "AudioCodec.h"

namespace Tavemo {
namespace AudioCodec {

// Clears the counts and per-frame lengths of an output record.
void ClearFrames(AudioOutBuf* out);

// An adapter owns its codec library instance: it is never copied.
class CAudioCodecAdapter {
public:
    CAudioCodecAdapter() = default;
    virtual ~CAudioCodecAdapter() = default;
    CAudioCodecAdapter(const CAudioCodecAdapter&) = delete;
    CAudioCodecAdapter& operator=(const CAudioCodecAdapter&) = delete;

    // Opens the codec library; nonzero when it cannot (the framework then
    // answers -6 and discards the adapter).
    virtual int Open() { return 0; }

    // The codec library's version text.
    virtual const char* Version() const = 0;

    // Checks cfg against the capability table, applies it and writes cfg's
    // out_size. Encoders answer -14 when the PCM format had to be corrected.
    virtual int Configure(AUDIO_CODEC_Config* cfg) = 0;

    // The most output bytes that a call with inputBytes of input can produce
    // (including what the adapter holds back from earlier calls); negative when
    // such an input cannot be coded at all.
    virtual int64_t OutputBound(int64_t inputBytes) const = 0;

    // Codes one buffer into out->data, which has room for `capacity` bytes.
    // 0 on success, a negative codec answer otherwise.
    virtual int Encode(AudioInBuf* in, AudioOutBuf* out, int64_t capacity);
    virtual int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity);

    // End of the stream (encoders): codes what the codec still holds into
    // out->data (room for `capacity` bytes), at most the frames an output
    // record lists; a call that lists no frame means nothing is left.
    virtual int Flush(AudioOutBuf* out, int64_t /*capacity*/)
    {
        ClearFrames(out);
        out->dataLen = 0;
        return 0;
    }
    // The most output bytes the next Flush can produce.
    virtual int64_t FlushBound() const { return 0; }

    // Closes the codec library; nonzero when it cannot.
    virtual int Close() { return 0; }
};

// An adapter's diagnostics: the error header with its tag, then the line.
void ReportAdapterError(const char* tag, const char* line);

// The configuration steps' common handling of the capability check: the check
// runs, a value correction is announced, and the step's answer follows from it
// (encoders pass -14 on, decoders go on with corrected values).
int CheckAdapterConfig(AUDIO_CODEC_Config* cfg, bool encoder);

// Library answers shared by the adapters: a missing instance and a bad input
// length.
constexpr int kAdapterNullHandle = -2;
constexpr int kAdapterBadLength = -3;

// Reports a library answer of a missing instance with the adapter's tag;
// true when `rc` was that answer.
bool ReportNullHandle(const char* tag, int rc);

// Reports a coding step's library answer of a missing instance or a bad
// input length with the adapter's tag; true when `rc` was one of them.
bool ReportCodingFailure(const char* tag, int rc);

// Opens a codec library instance with `open`; when it fails, the instance is
// cleared, the failure reported with the adapter's tag, and 1 answered.
template <typename Instance, typename OpenFn>
int OpenLibraryInstance(Instance** instance, const char* tag, OpenFn open)
{
    if (open(instance) != 0) {
        *instance = nullptr;
        ReportAdapterError(tag, "It is failed to init!!!\n");
        return 1;
    }
    return 0;
}

// Closes a codec library instance with `close`, if there is one.
template <typename Instance, typename CloseFn>
int CloseLibraryInstance(Instance** instance, CloseFn close)
{
    if (*instance)
        close(instance);
    *instance = nullptr;
    return 0;
}

// Writes cfg's out_size: sizeFor(input length) bytes. A negative input length,
// or a size of which the framework could not allocate twice in 32 bits, is
// reported with the adapter's tag and answers false.
template <typename SizeFor>
bool StoreOutputSize(AUDIO_CODEC_Config* cfg, const char* tag, SizeFor sizeFor)
{
    const int64_t outSize = cfg->in_len < 0 ? -1 : sizeFor(static_cast<int64_t>(cfg->in_len));
    if (outSize < 0 || outSize > INT32_MAX / 2) {
        ReportAdapterError(tag, "The inLen is error!!!\n");
        return false;
    }
    cfg->out_size = static_cast<int32_t>(outSize);
    return true;
}

}  // namespace AudioCodec
}  // namespace Tavemo
