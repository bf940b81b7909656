// Plain C interface of the packaging library: create a packager by kind, feed
// it one frame description at a time and receive the container bytes through
// the output callback, each block with the file offset where it belongs.
//
// Records keep their field order and natural x86-64 sizes; a record whose first
// field is `size` carries sizeof of the record there.
#pragma once

#include "SVRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* SVHandle;

const char* SV_GetVersion(void);
const char* SV_GetLibraryVersion(void);

SVHandle SV_CreateHandle(SVPackageType kind, const SVCreateParam* param);
SVResult SV_DestroyHandle(SVHandle handle);
SVResult SV_CreateHeader(SVHandle handle, const SVHeaderInfo* header);
SVResult SV_InputFrame(SVHandle handle, const SVFrameInfo* frame);
SVResult SV_CreateTailer(SVHandle handle);
int32_t SV_GetIndex(SVHandle handle, SVOutputData* index);
// RTP handles only (paramType 0): every field of the block, or nothing and 3
// when the maximum packet length would leave a packet no room for payload
// beside its header, extension and custom data (or is negative or above 65535).
SVResult SV_SetParam(SVHandle handle, int32_t paramType, const SVRtpParam* block, uint32_t size);
SVResult SV_GetParam(SVHandle handle, int32_t paramType, SVRtpParam* block, uint32_t* size);
// Program and transport stream writers: each frame's block is written straight
// into memory the receiver lends for it (its output buffer), so that the
// block reaches the receiver without another copy; null `fn` ends it. Other
// writers keep their own buffers.
SVResult SV_SetOutputArea(SVHandle handle, SVOutputAreaCallback fn, void* user);
SVResult SV_SetEncryptKey(SVHandle handle, int32_t keyType, const uint8_t* key, int32_t length);
SVResult SV_GetPacketCapacity(SVHandle handle, int32_t capabilityType, const SVCapacityEntry** list,
                              int32_t* count);

// Module start-up of the component mode: publishes the factories "Sorvane"
// and "FilePackage" (class id "Local") once per process, each withdrawn at
// exit, and prints the library's version record.
void SV_InitModule(void);

#ifdef __cplusplus
}
#endif
