/* The start codes of one coded picture as the parser that cut it out found
 * them, handed on with the frame so that those who walk the picture after it
 * (the frame-start tests, the packagers) need not search again. It holds the
 * offset of every 00 00 01 in the `length` bytes at `data` that has its three
 * bytes inside them, in order; a picture with more codes than fit carries no
 * list. The record travels by value with the frame it describes, in the
 * parser's frame records and in the packaging library's C records alike.
 * Utils/StartCode.h reads and fills it. */
#pragma once

#include <stdint.h>

#define START_CODE_LIST_CAPACITY 32

typedef struct StartCodeList {
    const uint8_t* data; /* the bytes described; null: no list */
    uint32_t length;
    uint32_t count;
    uint32_t at[START_CODE_LIST_CAPACITY];
} StartCodeList;
