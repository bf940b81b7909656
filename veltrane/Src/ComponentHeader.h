// The container header of a conversion handle as the file components hand it
// out: a block of its bytes plus where it belongs in the file.
#pragma once

#include "Baskel3/TSharedPtr.h"
#include "CVeltraneDataImpl.h"
#include "Component/PropertyMap.h"
#include "IVeltraneData.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

// False when the handle has no header yet. `view` keeps pointing at the
// header bytes the manager holds; `block` gets its own copy.
bool FetchComponentHeader(int handle, CVeltraneDataImpl& view, Memory::TSharedPtr<IVeltraneData>& block,
                          Component::PropertyMap& values);

// The options both file components keep for themselves: "convertmode" and
// "convertratereset" (0 or 1, anything else refused) for the handle's MP4
// converter, and "preheaderlen" for the next open. `known` tells whether the
// name was one of them; the answer whether its value was taken.
bool SetFileComponentOption(int handle, const char* name, int64_t value, int32_t& preheaderlen, bool& known);

// Copies the frame counts, the verdict and the output's write errno of the
// handle's conversion into a file component's values, where getParam finds
// them once the handle is closed; handle 0 stores the outcome of a conversion
// that converted nothing.
void KeepOutcome(int handle, Component::PropertyMap& values);

// Hands one block of container bytes to a component's data proc with the
// place it belongs ("fileoffset", "offsettype"); an empty proc gets nothing.
void CallDataProc(const DataProc& proc, const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType);

}  // namespace Veltrane
}  // namespace Tavemo
