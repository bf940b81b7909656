/*
 * Connects the file components to the conversion manager, which knows each conversion by its
 * handle. Headers, option changes and final counts pass through here, with positions and results
 * stored by name in a PropertyMap. KeepOutcome reads its numbers from the manager, so it has to
 * run before the handle is closed.
 */
#include "ComponentHeader.h"

#include <cstring>
#include <new>

#include "CStreamConvManager.h"
#include "ConvOutcomeFields.h"

namespace Tavemo {
namespace Veltrane {

bool FetchComponentHeader(int handle, CVeltraneDataImpl& view, Memory::TSharedPtr<IVeltraneData>& block,
                          Component::PropertyMap& values)
{
    if (!handle)
        return false;
    SVOutputData header;
    std::memset(&header, 0, sizeof header);
    header.size = sizeof header;
    const int r = CStreamConvManager::instance().GetHeader(handle, &header);
    // Up to here view, block and values are untouched, so a caller keeps its earlier contents on
    // this failure.
    if (r < 1 || !header.data || header.length < 1)
        return false;
    view.set(header.data, static_cast<int32_t>(header.length));
    try {
        block.reset(new CVeltraneDataImpl(header.data, static_cast<int32_t>(header.length)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The index writers fill only the 32-bit offset field.
    values["seekpos"] = static_cast<int64_t>(header.offset32);
    // Taken as a signed 32-bit number first, so a stored 0xFFFFFFFF becomes -1 rather than
    // 4,294,967,295.
    values["seektype"] = static_cast<int64_t>(static_cast<int32_t>(header.offset_type));
    return true;
}

bool SetFileComponentOption(int handle, const char* name, int64_t value, int32_t& preheaderlen, bool& known)
{
    // Stays true when a value is refused: convertmode with 2 answers false but known, an unlisted
    // name false and unknown.
    known = true;
    CStreamConvManager& manager = CStreamConvManager::instance();
    const bool convertMode = std::strcmp(name, "convertmode") == 0;
    if (convertMode || std::strcmp(name, "convertratereset") == 0) {
        if (value != 0 && value != 1)
            return false;
        if (convertMode)
            manager.SetConvertMode(handle, value);
        else
            manager.SetConvertRateReset(handle, value);
        return true;
    }
    if (std::strcmp(name, "preheaderlen") == 0) {
        preheaderlen = static_cast<int32_t>(value);
        return true;
    }
    known = false;
    return false;
}

void CallDataProc(const DataProc& proc, const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType)
{
    if (proc.empty())
        return;
    Component::PropertyMap values;
    values["fileoffset"] = fileOffset;
    values["offsettype"] = offsetType;
    // The view lives on the stack and borrows the bytes, so the proc must copy whatever it keeps.
    CVeltraneDataImpl view(data, length);
    proc(values, view);
}

void KeepOutcome(int handle, Component::PropertyMap& values)
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    for (const char* name : {kOptionFramesConverted, kOptionFramesSkipped, kOptionWriteErrno}) {
        // Fresh for each name, so no count carries over from the previous one.
        int64_t count = 0;
        if (handle != 0)
            manager.GetIntParam(handle, name, &count);
        values[name] = count;
    }
    ConvOutcome outcome;
    ForEachOutcomeField(outcome, [&](const char* name, auto& field) {
        // Starts from the default-constructed outcome, which is what handle 0 stores.
        int64_t value = field;
        if (handle != 0)
            manager.GetIntParam(handle, name, &value);
        values[name] = value;
    });
}

}  // namespace Veltrane
}  // namespace Tavemo
