// The state behind an Audio_Handle: the codec chosen by the configuration, its
// adapter, and the output buffer the framework owns for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecList.h"
#include "CAudioCodecAdapter.h"

struct Audio_Handle {
    bool configured = false;
    int32_t audioType = AUDIO_CODEC_NONE;     // id of the last configuration
    int32_t codecType = AUDIO_CODEC_NONE;     // Audio_Codec_Type: encoder, decoder or none
    bool frameworkOutput = false;             // the framework owns the output buffer

    uint8_t* inData = nullptr;                // recorded from the configuration
    int32_t inLen = 0;

    // The buffer handed out in the configuration: twice the output size the
    // codec announced. It stays valid until the next successful configuration
    // or the handle's end, even when a call needs the larger buffer below.
    std::unique_ptr<uint8_t[]> outBuffer;
    int64_t outCapacity = 0;
    std::vector<uint8_t> largeOutput;         // for calls whose output exceeds outBuffer
    int32_t announcedOutSize = 0;             // out_size of the last configuration step

    Tavemo::AudioCodec::AudioCodecTable table{};
    std::array<Tavemo::AudioCodec::AudioCodecEntry, Tavemo::AudioCodec::kMaxCodecEntries> entries{};
    Tavemo::AudioCodec::AudioCodecEntry* encoderList = nullptr;
    Tavemo::AudioCodec::AudioCodecEntry* decoderList = nullptr;
    Tavemo::AudioCodec::AudioCodecEntry* entry = nullptr;  // the current codec's entry

    std::unique_ptr<Tavemo::AudioCodec::CAudioCodecAdapter> instance;
    int32_t instanceType = -1;                // the id the instance was made for
};
