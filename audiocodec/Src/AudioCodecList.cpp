#include "AudioCodecList.h"

namespace Tavemo {
namespace AudioCodec {

AudioCodecEntry* AudioCodecList_Append(AudioCodecEntry* head, AudioCodecEntry* entry)
{
    if (!entry)
        return head;
    entry->next = nullptr;
    if (!head)
        return entry;
    AudioCodecEntry* tail = head;
    while (tail->next)
        tail = tail->next;
    tail->next = entry;
    return head;
}

AudioCodecEntry* AudioCodecList_Find(AudioCodecEntry* head, int32_t audioType)
{
    for (AudioCodecEntry* e = head; e; e = e->next) {
        if (e->AUDIO_TYPE == audioType)
            return e;
    }
    return nullptr;
}

int AudioCodecEntry_InitFromTable(AudioCodecEntry* entry, const AudioCodecTable& table, bool encoder)
{
    if (!entry)
        return -1;
    const int32_t id = entry->AUDIO_TYPE;
    if ((id % 2 == 0) != encoder)
        return -1;
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].AUDIO_TYPE == id) {
            entry->Audio_Codec_Init = table.rows[i].factory;
            entry->next = nullptr;
            return 0;
        }
    }
    if (IsNamedAudioType(id)) {
        entry->next = nullptr;
        return 0;
    }
    return -1;
}

int AudioCodecEntry_InitEncoder(AudioCodecEntry* entry)
{
    return AudioCodecEntry_InitFromTable(entry, BuiltCodecTable(), true);
}

int AudioCodecEntry_InitDecoder(AudioCodecEntry* entry)
{
    return AudioCodecEntry_InitFromTable(entry, BuiltCodecTable(), false);
}

}  // namespace AudioCodec
}  // namespace Tavemo
