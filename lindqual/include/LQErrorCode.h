// Result codes of the parsing library's routines and flat interface.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

enum LQErrorCode : int32_t {
    LQ_SUCCESS = 0,
    LQ_INVALID_HANDLE = 1,          // out of range, free, or of the other kind
    LQ_FILE_TYPE_UNSUPPORTED = 2,
    LQ_STREAM_TYPE_UNSUPPORTED = 3, // no parser for the detected type
    LQ_THREAD_CREATE_FAILED = 4,
    LQ_THREAD_CLOSE_FAILED = 5,
    LQ_BAD_PARAMETER = 6,           // null or bad parameter
    LQ_INDEX_OUT_OF_RANGE = 7,
    LQ_FILE_SIZE_ZERO = 8,
    LQ_BAD_FORMAT = 9,              // badly formatted file
    LQ_READ_ERROR = 10,
    LQ_OPEN_ERROR = 11,
    LQ_BUFFER_OVERFLOW = 12,        // internal buffer overflow
    LQ_OUT_OF_MEMORY = 13,
    LQ_LIST_EMPTY = 14,             // no frame ready
    LQ_TYPE_NOT_RECOGNISED = 15,    // stream type not yet recognised: more data needed
};

}  // namespace Lindqual
}  // namespace Tavemo
