// The packager kinds of SV_CreateHandle: one row per kind, naming the writer
// that builds it. A kind without a writer creates nothing.
#pragma once

#include "CPackage.h"

namespace Tavemo {
namespace Sorvane {

struct SVPackageKind {
    SVPackageType kind;
    const char* name;
    PackageFactory factory;  // null: this kind creates nothing
};

// The row of `kind`, or null for a kind that is not in the table.
const SVPackageKind* FindPackageKind(SVPackageType kind);

}  // namespace Sorvane
}  // namespace Tavemo
