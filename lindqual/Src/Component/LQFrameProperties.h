// Conversion of the parser's frame descriptions into the component codes and
// named frame properties of the component interface.
#pragma once

#include <cstdint>

#include "Component/PropertyMap.h"
#include "ILindqual.h"
#include "LQFileIndex.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Lindqual {

int32_t ComponentFrameType(int32_t frameType);
int32_t ComponentSubType(int32_t subType);
int32_t ComponentEncodeType(int32_t frameType, int32_t encodeType);
// `letter`: 'V' or 'A'.
int32_t EncodeTypeFromComponent(int32_t letter, int32_t code);
int32_t ComponentStreamType(int32_t streamType);
int32_t ComponentValidity(int32_t validity);
int32_t ComponentDeinterlace(int32_t deinterlace);
int32_t ComponentError(int32_t code);

// Frame section, picture or sound, date, extension groups.
void FillFrameProperties(Component::PropertyMap& map, const LQFrameInfo& info);
void FillIndexProperties(Component::PropertyMap& map, const LQIndexEntry& entry);
void FillStatisticsProperties(Component::PropertyMap& map, const LQFileStatistics& statistics);
void FillPacketFrameInfo(LQPacketFrameInfo& out, const LQFrameInfo& info);

}  // namespace Lindqual
}  // namespace Tavemo
