// Flat interface of the parsing library, file road: open a recording, let a
// thread of the library index it frame by frame (callbacks on that thread),
// then read frames back by index entry.
//
// File handles share the handle numbers of the stream handles (1..4095);
// LQ_Close and LQ_GetLastError of LindqualAPI.h serve both kinds. Closing a
// file handle stops the indexing thread and waits for it, so the callbacks
// are never called after LQ_Close returned (never call LQ_Close from inside
// a callback).
//
// Every function answers an LQErrorCode unless said otherwise.
#pragma once

#include <stdint.h>

#include "LQAnnouncedStreams.h"
#include "LQErrorCode.h"
#include "LQFileIndex.h"
#include "LQFrameInfo.h"

typedef uint32_t LQHandle;

extern "C" {

// One call per indexed frame, and a last call with null records and
// progress 100 when the parse ended. `engine` names the file engine; the
// records are valid during the call only. The answer is ignored.
typedef int (*LQFrameCallback)(void* engine, Tavemo::Lindqual::LQFrameInfo* frame,
                               Tavemo::Lindqual::LQIndexEntry* entry, int progress, void* user);
// Once when a whole-file parse ended, with its totals (duration in seconds).
typedef int (*LQParseEndCallback)(void* engine, Tavemo::Lindqual::LQFileStatistics* statistics, void* user);

// A handle whose indexing runs, or 0 when the file does not open, has no
// front end or the thread cannot start. streamType 0: judged from the file.
LQHandle LQ_OpenFile(const char* path, LQFrameCallback cb, void* user);
LQHandle LQ_OpenFileTyped(int streamType, const char* path, LQFrameCallback cb, void* user);
LQHandle LQ_OpenFileEx(int streamType, const char* path, LQFrameCallback cb, LQParseEndCallback endCb,
                       void* user);
// Indexes only the bytes offset .. offset + length - 1 (both >= 0; a length
// of 0 indexes nothing). Slices report no statistics.
LQHandle LQ_OpenFileRange(const char* path, LQFrameCallback cb, void* user, int64_t offset, int64_t length);
// Opens the file only; keys may be set, then LQ_SetFileCallbacks starts the
// indexing.
LQHandle LQ_OpenFileDeferred(int streamType, const char* path);
// 0, 2 (no front end), 4 (no thread); 1 bad handle.
int LQ_SetFileCallbacks(LQHandle handle, LQFrameCallback cb, LQParseEndCallback endCb, void* user);
// 0 with the percent; 6 for a null pointer; 1 bad handle.
int LQ_GetFileProgress(LQHandle handle, int* percent);
// 0 with the type (judged on the first call); 6 for a null pointer; 1 bad
// handle (*type = 0).
int LQ_GetFileStreamType(LQHandle handle, int* type);
// As LQ_GetAnnouncedStreams, for a file handle: what the file's header or
// track list announced, known once the indexing has read it (before the
// first frame callback).
int LQ_GetFileAnnouncedStreams(LQHandle handle, Tavemo::Lindqual::LQAnnouncedStreams* out);
// Key types 1 and 8 (key bytes), 9..13 (one LQKeyBlock each, up to ten
// kept). Keys reach the front end when the indexing starts.
int LQ_SetFileKey(LQHandle handle, int keyType, const void* data, int length);
// The index entry of frame `number`; 17 for a number not in the index, 14
// while the index is empty.
int LQ_GetIndexEntry(LQHandle handle, int number, Tavemo::Lindqual::LQIndexEntry* entry, void* reserved);
// Entries that pass the LQIndexFilter mask.
int LQ_GetIndexCount(LQHandle handle, int filterMask, int* count);
int LQ_GetIndexList(LQHandle handle, int filterMask, Tavemo::Lindqual::LQIndexEntry* entries, void* reserved,
                    int maxCount, int* count);
// The frame of an index entry read back from the file; its pointers stay
// valid until the next call on the handle. 10 when the file no longer holds
// the frame's bytes.
int LQ_GetFrameByIndex(LQHandle handle, const Tavemo::Lindqual::LQIndexEntry* entry,
                       Tavemo::Lindqual::LQFrameInfo* out);

}  // extern "C"
