// The codec entries of a handle: one per codec of its table, linked into an
// encoder list and a decoder list.
#pragma once

#include <cstdint>

#include "AudioCodecTable.h"

namespace Tavemo {
namespace AudioCodec {

struct AudioCodecEntry {
    int32_t AUDIO_TYPE = -1;
    AudioCodecFactory Audio_Codec_Init = nullptr;  // makes the codec's adapter
    AudioCodecEntry* next = nullptr;
};

// Appends at the tail; answers the (possibly new) head.
AudioCodecEntry* AudioCodecList_Append(AudioCodecEntry* head, AudioCodecEntry* entry);

// The first entry with the id, or null.
AudioCodecEntry* AudioCodecList_Find(AudioCodecEntry* head, int32_t audioType);

// Fill an entry from its id out of the codec table and clear its link: 0 when
// filled, 0 (nothing filled) for a named id without a codec in the table, -1
// for any other id, or an id of the other kind.
int AudioCodecEntry_InitEncoder(AudioCodecEntry* entry);
int AudioCodecEntry_InitDecoder(AudioCodecEntry* entry);
int AudioCodecEntry_InitFromTable(AudioCodecEntry* entry, const AudioCodecTable& table, bool encoder);

}  // namespace AudioCodec
}  // namespace Tavemo
