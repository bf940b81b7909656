// Packagers of the two components, chosen by format name: one table per
// component of {name, packager kind, factory}. A row without a factory takes
// the packager of its kind from the SV_CreateHandle table.
#pragma once

#include <cstddef>
#include <memory>

#include "CPackage.h"

namespace Tavemo {
namespace Sorvane {

struct ComponentKind {
    const char* name;  // exact, case-sensitive
    SVPackageType kind;
    PackageFactory factory;  // null: the kind's own
};

// The stream component "Sorvane" and the file component "FilePackage".
const ComponentKind* FindStreamComponentKind(const char* name);
const ComponentKind* FindFileComponentKind(const char* name);

// The packager of a row, built without a creation record (heap buffers, no
// callbacks); null for no row, a kind without a writer, or no memory.
std::unique_ptr<CPackage> CreateComponentPackager(const ComponentKind* row);

}  // namespace Sorvane
}  // namespace Tavemo
