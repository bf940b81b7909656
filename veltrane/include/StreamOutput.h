// The output of a StreamToStream conversion written into a file, the same way
// by every caller (the program's conversion worker and the end of a paused
// task, remux-file): block by block as the converter hands them on, and at
// the end of the source, or where the reading stops for good (a paused task
// closed or deleted, a stop signal), with the frames the converter still holds.
#pragma once

#include <cstdio>

#include "Component/TComPtr.h"
#include "IStreamToStream.h"

namespace Tavemo {
namespace Veltrane {

// Writes every block the converter has to give, each flushed at once.
// Answers 0, or the system's error number of the write that failed (EIO
// when it named none).
int writeStreamOutput(const Component::TComPtr<IStreamToStream>& conv, FILE* destination);

// The end of the bytes this conversion gets: the frames still held go out
// (setParam(kOptionFlush, 1)); a frame the end cut short is left out and
// counted (ConvOutcome::cut), never written in part. `readingStopped`: the
// source goes on past the bytes given (kOptionReadingStopped). Then every
// block is written as writeStreamOutput does. Answers 0, or the error
// number of a write that failed, the converter's own too (EIO). What became
// of the frames is the conversion's outcome (readConvOutcome), final once
// this returns.
int finishStreamOutput(const Component::TComPtr<IStreamToStream>& conv, FILE* destination, bool readingStopped);

}  // namespace Veltrane
}  // namespace Tavemo
