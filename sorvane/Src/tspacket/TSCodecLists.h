// The codecs of the transport stream packages: what IsSupported accepts and
// what the two capability lists report.
#pragma once

#include "WriterCodecs.h"

namespace Tavemo {
namespace Sorvane {

// The codecs of the two vendor targets that add G.711 (A-law and mu-law) to
// the standard codecs; both accept and report the same codecs.
extern const WriterCodecs kG711TsCodecs;

}  // namespace Sorvane
}  // namespace Tavemo
