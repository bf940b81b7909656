// Which codecs this build carries: one row per AUDIO_TYPE with the factory of
// its adapter. A codec joins the framework with one row here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AudioCodec.h"

namespace Tavemo {
namespace AudioCodec {

class CAudioCodecAdapter;

// Makes a fresh adapter, or null when there is no memory.
using AudioCodecFactory = CAudioCodecAdapter* (*)();

struct AudioCodecRow {
    int32_t AUDIO_TYPE;
    AudioCodecFactory factory;
};

struct AudioCodecTable {
    const AudioCodecRow* rows;
    size_t count;
};

// The codecs of this build, encoders and decoders each in their list order.
AudioCodecTable BuiltCodecTable();

// Ids the system names (the capability table describes them) whether or not
// this build has their codec.
bool IsNamedAudioType(int32_t audioType);

// Handles hold at most this many codec entries.
constexpr size_t kMaxCodecEntries = 33;

}  // namespace AudioCodec
}  // namespace Tavemo

// Audio_Codec_Create over another table of codecs (the framework's tests use
// codecs of their own). The table must outlive the handle. -1 when the table
// has more rows than a handle holds.
int AudioCodec_CreateWithTable(Audio_Handle** out, Tavemo::AudioCodec::AudioCodecTable table);
