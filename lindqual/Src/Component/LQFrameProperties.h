// Conversion of the parser's frame descriptions into the component codes and
// named frame properties of the component interface, and the answers both
// component objects give alike.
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

// The answer of a component call that ran an engine call: the thread's error
// is set to the component code of the result; true for success.
bool ComponentAnswer(int result);
// getStreamType of both components: the component value of the type the
// engine judged; false with the thread error 11 while none is judged.
bool ComponentStreamTypeAnswer(int32_t judgedType, int32_t* value);
// The key kind of a key option of setParamData ("encryptkey_aes",
// "encryptkey_aes256"); 0 for any other name.
int32_t ComponentKeyOption(const char* name);

// Frame section, picture or sound, date, extension groups.
void FillFrameProperties(Component::PropertyMap& map, const LQFrameInfo& info);
void FillIndexProperties(Component::PropertyMap& map, const LQIndexEntry& entry);
void FillStatisticsProperties(Component::PropertyMap& map, const LQFileStatistics& statistics);
void FillPacketFrameInfo(LQPacketFrameInfo& out, const LQFrameInfo& info);

}  // namespace Lindqual
}  // namespace Tavemo
