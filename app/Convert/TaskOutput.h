// The files of a task's runs: its source and destination, opened through the
// base runtime's file systems as the conversion library opens its own.
#pragma once

#include "Baskel3/StdioFile.h"

namespace Remuxel {

using Tavemo::Baskel::StdioFile;

}  // namespace Remuxel
