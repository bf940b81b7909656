// The handle-based interface over the codecs. No exception leaves these
// functions: running out of memory answers -1.
#include <cstdint>
#include <new>

#include "AudioCodec.h"
#include "AudioCodecList.h"
#include "AudioCodecLog.h"
#include "AudioCodecTable.h"
#include "AudioHandle.h"
#include "CAudioCodecAdapter.h"

using Tavemo::AudioCodec::AudioCodecEntry;
using Tavemo::AudioCodec::AudioCodecTable;
using Tavemo::AudioCodec::CAudioCodecAdapter;
using Tavemo::AudioCodec::Report;

namespace {

constexpr const char* kVersionText = "206191.\nremuxel audiocodec";

// Configuration steps may answer these and still count as done (the
// resample and refusal answers only for the other kind of codec).
bool AcceptedStepAnswer(int answer, int32_t codecType)
{
    switch (answer) {
    case 0:
    case 1:
    case 2:
    case 3:
        return true;
    case AUDIO_CODEC_ERR_RESAMPLE:
        return codecType != AUDIO_CODEC_ENCODER;
    case AUDIO_CODEC_ERR_CONFIG:
        return codecType != AUDIO_CODEC_DECODER;
    default:
        return false;
    }
}

template <typename Fn>
int Guarded(Fn&& fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        Report("The Audio_Handle is error for getting memory!!!\n");
        return AUDIO_CODEC_ERR_MEMORY;
    } catch (...) {
        return AUDIO_CODEC_ERR_MAIN;
    }
}

// Closes and drops the handle's codec instance. False when the codec cannot
// be closed; the instance then stays.
bool CloseInstance(Audio_Handle* h)
{
    if (!h->instance)
        return true;
    const int rc = h->instance->Close();
    if (rc != 0) {
        Report("The Audio_Codec_DeInit is error:%d!!!\n", rc);
        return false;
    }
    h->instance.reset();
    h->instanceType = -1;
    return true;
}

void FreeHandle(Audio_Handle* h) { delete h; }

int CreateHandle(Audio_Handle** out, const AudioCodecTable& table)
{
    if (!out) {
        Report("The Audio_Handle is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    if (table.count > Tavemo::AudioCodec::kMaxCodecEntries)
        return AUDIO_CODEC_ERR_MEMORY;
    Audio_Handle* h = new (std::nothrow) Audio_Handle();
    if (!h) {
        Report("The Audio_Handle is error for getting memory!!!\n");
        return AUDIO_CODEC_ERR_MEMORY;
    }
    h->table = table;
    for (size_t i = 0; i < table.count; ++i) {
        AudioCodecEntry* e = &h->entries[i];
        e->AUDIO_TYPE = table.rows[i].AUDIO_TYPE;
        const bool encoder = e->AUDIO_TYPE % 2 == 0;
        if (Tavemo::AudioCodec::AudioCodecEntry_InitFromTable(e, table, encoder) != 0)
            continue;
        if (encoder)
            h->encoderList = Tavemo::AudioCodec::AudioCodecList_Append(h->encoderList, e);
        else
            h->decoderList = Tavemo::AudioCodec::AudioCodecList_Append(h->decoderList, e);
    }
    *out = h;
    return AUDIO_CODEC_OK;
}

// Makes and opens the adapter of the current entry.
int InitInstance(Audio_Handle* h)
{
    CAudioCodecAdapter* adapter = h->entry->Audio_Codec_Init ? h->entry->Audio_Codec_Init() : nullptr;
    int rc = adapter ? adapter->Open() : AUDIO_CODEC_ERR_MEMORY;
    if (rc != 0) {
        delete adapter;
        Report("When initing the inside handle,the Audio_Codec_Init is error:%d!!!\n", rc);
        return AUDIO_CODEC_ERR_INIT;
    }
    h->instance.reset(adapter);
    h->instanceType = h->entry->AUDIO_TYPE;
    return AUDIO_CODEC_OK;
}

// Picks the entry and instance for the id of an unconfigured handle. An
// instance left by an earlier configuration that stopped at -14 or -17 is
// reused when it serves the same id, and closed otherwise.
int SelectCodec(Audio_Handle* h, int32_t audioType)
{
    if (h->instance && h->instanceType == audioType)
        return AUDIO_CODEC_OK;
    if (!CloseInstance(h))
        return AUDIO_CODEC_ERR_INIT;

    const bool decoder = audioType % 2 != 0;
    h->codecType = decoder ? AUDIO_CODEC_DECODER : AUDIO_CODEC_ENCODER;
    h->entry = Tavemo::AudioCodec::AudioCodecList_Find(decoder ? h->decoderList : h->encoderList, audioType);
    if (!h->entry) {
        h->codecType = AUDIO_CODEC_NONE;
        Report("The AUDIO_TYPE:%d is not support!!!\n", audioType);
        return AUDIO_CODEC_ERR_TYPE;
    }
    return InitInstance(h);
}

// The framework-owned buffer of a successful configuration.
int AllocateOutput(Audio_Handle* h, AUDIO_CODEC_Config* cfg)
{
    h->outBuffer.reset();
    h->outCapacity = 0;
    h->largeOutput = std::vector<uint8_t>();
    h->frameworkOutput = cfg->alloc_flag == 1;
    if (!h->frameworkOutput)
        return AUDIO_CODEC_OK;
    const int64_t capacity = 2 * static_cast<int64_t>(cfg->out_size > 0 ? cfg->out_size : 0);
    h->outBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]());
    if (!h->outBuffer) {
        Report("The Audio_Handle is error for getting memory!!!\n");
        return AUDIO_CODEC_ERR_MEMORY;
    }
    h->outCapacity = capacity;
    cfg->out_buf = h->outBuffer.get();
    return AUDIO_CODEC_OK;
}

int ConfigHandle(Audio_Handle** hp, AUDIO_CODEC_Config* cfg)
{
    if (!hp || !*hp) {
        Report("The Audio_Handle is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    if (!cfg) {
        Report("The AUDIO_CODEC_Config is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    Audio_Handle* h = *hp;

    // Another codec on a configured handle means a fresh handle.
    if (h->configured && h->audioType != cfg->AUDIO_TYPE) {
        const AudioCodecTable table = h->table;
        CloseInstance(h);  // a codec that does not close is dropped with its handle all the same
        FreeHandle(h);
        *hp = nullptr;
        const int rc = CreateHandle(hp, table);
        if (rc != AUDIO_CODEC_OK)
            return rc;
        h = *hp;
    }

    if (!h->configured) {
        const int rc = SelectCodec(h, cfg->AUDIO_TYPE);
        if (rc != AUDIO_CODEC_OK)
            return rc;
    }
    h->audioType = cfg->AUDIO_TYPE;

    const int answer = h->instance->Configure(cfg);
    h->announcedOutSize = cfg->out_size;
    if (h->codecType == AUDIO_CODEC_DECODER && answer == AUDIO_CODEC_ERR_CONFIG) {
        h->configured = false;
        Report("The Config is error:%d!!!\n", answer);
        return AUDIO_CODEC_ERR_CONFIG;
    }
    if (h->codecType == AUDIO_CODEC_ENCODER && answer == AUDIO_CODEC_ERR_RESAMPLE) {
        h->configured = false;
        Report("The inputting raw-pcm should resampled:%d!!!\n", answer);
        return AUDIO_CODEC_ERR_RESAMPLE;
    }
    if (!AcceptedStepAnswer(answer, h->codecType)) {
        h->configured = false;
        Report("The Config is error:%d!!!\n", answer);
        return AUDIO_CODEC_ERR_INIT;
    }

    const int rc = AllocateOutput(h, cfg);
    if (rc != AUDIO_CODEC_OK) {
        h->configured = false;
        return rc;
    }
    h->inData = cfg->in_data;
    h->inLen = cfg->in_len;
    h->configured = true;
    return AUDIO_CODEC_OK;
}

// Where this call's output goes and how much room it has. With the framework's
// buffer the room follows the input (the configured size was only a guess);
// a caller's buffer is trusted for the size the codec announced.
int PrepareRoom(Audio_Handle* h, int64_t needed, AudioOutBuf* out, int64_t* capacity);

int PrepareOutput(Audio_Handle* h, int32_t inputBytes, AudioOutBuf* out, int64_t* capacity)
{
    const int64_t needed = h->instance->OutputBound(inputBytes);
    if (needed < 0) {
        Report("The AudioInBuf->dataLen:%d cannot be coded!!!\n", inputBytes);
        return AUDIO_CODEC_ERR_MAIN;
    }
    return PrepareRoom(h, needed, out, capacity);
}

int PrepareRoom(Audio_Handle* h, int64_t needed, AudioOutBuf* out, int64_t* capacity)
{
    if (h->frameworkOutput) {
        if (h->outBuffer && needed <= h->outCapacity) {
            out->data = h->outBuffer.get();
            *capacity = h->outCapacity;
            return AUDIO_CODEC_OK;
        }
        if (static_cast<int64_t>(h->largeOutput.size()) < needed)
            h->largeOutput.resize(static_cast<size_t>(needed));
        out->data = h->largeOutput.data();
        *capacity = static_cast<int64_t>(h->largeOutput.size());
        return AUDIO_CODEC_OK;
    }
    if (!out->data) {
        Report("The AudioOutBuf is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    *capacity = h->announcedOutSize > 0 ? h->announcedOutSize : 0;
    if (needed > *capacity) {
        Report("The AudioOutBuf is too small: %lld bytes needed, %lld there!!!\n", static_cast<long long>(needed),
               static_cast<long long>(*capacity));
        return AUDIO_CODEC_ERR_MAIN;
    }
    return AUDIO_CODEC_OK;
}

int ProcessHandle(Audio_Handle** hp, AudioInBuf* in, AudioOutBuf* out)
{
    if (!hp || !*hp) {
        Report("The Audio_Handle is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    if (!in) {
        Report("The AudioInBuf is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    if (!out) {
        Report("The AudioOutBuf is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    if (in->dataLen <= 0) {
        Report("The AudioInBuf->dataLen:%d is  less than zero!!!\n", in->dataLen);
        return AUDIO_CODEC_EMPTY_INPUT;
    }
    Audio_Handle* h = *hp;
    if (h->codecType != AUDIO_CODEC_ENCODER && h->codecType != AUDIO_CODEC_DECODER) {
        Report("The Audio_Codec_Type is error:%d!!!\n", h->audioType);
        return AUDIO_CODEC_ERR_TYPE;
    }
    if (!h->instance) {
        Report("The AUDIO_TYPE:%d is not support!!!\n", h->audioType);
        return AUDIO_CODEC_ERR_TYPE;
    }

    int64_t capacity = 0;
    const int prepared = PrepareOutput(h, in->dataLen, out, &capacity);
    if (prepared != AUDIO_CODEC_OK)
        return prepared;

    int rc = 0;
    if (h->codecType == AUDIO_CODEC_ENCODER) {
        rc = h->instance->Encode(in, out, capacity);
        out->flag = 0;
    } else {
        rc = h->instance->Decode(in->data, in->dataLen, out, capacity);
    }
    if (rc != 0) {
        Report("The Audio_Codec_Main is error:%d!!!\n", rc);
        return AUDIO_CODEC_ERR_MAIN;
    }
    return AUDIO_CODEC_OK;
}

int FlushHandle(Audio_Handle** hp, AudioOutBuf* out)
{
    if (!hp || !*hp) {
        Report("The Audio_Handle is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    if (!out) {
        Report("The AudioOutBuf is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    Audio_Handle* h = *hp;
    if (h->codecType != AUDIO_CODEC_ENCODER || !h->instance || !h->configured) {
        Report("The Audio_Codec_Type is error:%d!!!\n", h->audioType);
        return AUDIO_CODEC_ERR_TYPE;
    }
    int64_t capacity = 0;
    const int prepared = PrepareRoom(h, h->instance->FlushBound(), out, &capacity);
    if (prepared != AUDIO_CODEC_OK)
        return prepared;
    const int rc = h->instance->Flush(out, capacity);
    out->flag = 0;
    if (rc != 0) {
        Report("The Audio_Codec_Main is error:%d!!!\n", rc);
        return AUDIO_CODEC_ERR_MAIN;
    }
    return AUDIO_CODEC_OK;
}

int DestroyHandle(Audio_Handle** hp)
{
    if (!hp || !*hp) {
        Report("The Audio_Handle is NULL!!!\n");
        return AUDIO_CODEC_ERR_NULL;
    }
    Audio_Handle* h = *hp;
    // A handle whose id was refused has no codec to close; it is freed all the
    // same, so that a refused configuration costs nothing.
    if (!CloseInstance(h))
        return AUDIO_CODEC_ERR_DEINIT;
    h->entry = nullptr;
    h->encoderList = nullptr;
    h->decoderList = nullptr;
    FreeHandle(h);
    return AUDIO_CODEC_OK;
}

int ControlHandle(Audio_Handle** hp, int cmd, AUDIO_CODEC_Config* cfg, const char** out)
{
    enum { kVersion = 0, kConfigure = 1 };
    if (cmd == kConfigure) {
        if (!cfg) {
            Report("The AUDIO_CODEC_Config is NULL!!!\n");
            return AUDIO_CODEC_ERR_NULL;
        }
        const int rc = ConfigHandle(hp, cfg);
        if (rc == AUDIO_CODEC_OK)
            return AUDIO_CODEC_OK;
        // The handle may have been replaced: read its kind afterwards.
        const int32_t kind = hp && *hp ? (*hp)->codecType : AUDIO_CODEC_NONE;
        if (kind == AUDIO_CODEC_ENCODER && rc == AUDIO_CODEC_ERR_RESAMPLE) {
            Report("The inputting raw-pcm should resampled:%d!!!\n", rc);
            return AUDIO_CODEC_ERR_RESAMPLE;
        }
        Report("The Config is error:%d!!!\n", rc);
        if (kind == AUDIO_CODEC_DECODER && rc == AUDIO_CODEC_ERR_CONFIG)
            return AUDIO_CODEC_ERR_CONFIG;
        return AUDIO_CODEC_ERR_INIT;
    }
    if (cmd == kVersion) {
        if (!out || !cfg || !hp || !*hp)
            return AUDIO_CODEC_ERR_NULL;
        if (!(*hp)->instance) {
            Report("The AUDIO_TYPE:%d is not support!!!\n", cfg->AUDIO_TYPE);
            return AUDIO_CODEC_ERR_TYPE;
        }
        *out = (*hp)->instance->Version();
        return AUDIO_CODEC_OK;
    }
    return AUDIO_CODEC_OK;
}

}  // namespace

int AudioCodec_CreateWithTable(Audio_Handle** out, AudioCodecTable table)
{
    return Guarded([&] { return CreateHandle(out, table); });
}

extern "C" {

int Audio_Codec_Create(Audio_Handle** out)
{
    return Guarded([&] { return CreateHandle(out, Tavemo::AudioCodec::BuiltCodecTable()); });
}

int Audio_Codec_Config(Audio_Handle** h, AUDIO_CODEC_Config* cfg)
{
    return Guarded([&] { return ConfigHandle(h, cfg); });
}

int Audio_Codec_Process(Audio_Handle** h, AudioInBuf* in, AudioOutBuf* out)
{
    return Guarded([&] { return ProcessHandle(h, in, out); });
}

int Audio_Codec_Flush(Audio_Handle** h, AudioOutBuf* out)
{
    return Guarded([&] { return FlushHandle(h, out); });
}

int Audio_Codec_Destroy(Audio_Handle** h)
{
    return Guarded([&] { return DestroyHandle(h); });
}

int Audio_Codec_Control(Audio_Handle** h, int cmd, AUDIO_CODEC_Config* cfg, const char** out)
{
    return Guarded([&] { return ControlHandle(h, cmd, cfg, out); });
}

const char* Audio_Codec_GetVersion(void) { return kVersionText; }

}  // extern "C"
