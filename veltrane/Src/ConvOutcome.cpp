/*
 * Copies a conversion's outcome out of a component by asking getParam for each name in the shared
 * field table. The overloads differ only in interface type, and a null handle yields a default
 * ConvOutcome.
 */
#include "ConvOutcome.h"

#include "ConvOutcomeFields.h"
#include "IFileToFile.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"

namespace Tavemo {
namespace Veltrane {

namespace {

template <typename Pointer>
ConvOutcome ReadOutcome(const Pointer& conv)
{
    ConvOutcome o;
    if (!conv)
        return o;
    ForEachOutcomeField(o, [&conv](const char* name, auto& field) {
        // Seeded with the field's default, which stays where getParam writes nothing.
        int64_t value = field;
        conv->getParam(name, &value);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    });
    return o;
}

}  // namespace

ConvOutcome readConvOutcome(const Component::TComPtr<IStreamToStream>& conv) { return ReadOutcome(conv); }
ConvOutcome readConvOutcome(const Component::TComPtr<IStreamToFile>& conv) { return ReadOutcome(conv); }
ConvOutcome readConvOutcome(const Component::TComPtr<IFileToFile>& conv) { return ReadOutcome(conv); }

}  // namespace Veltrane
}  // namespace Tavemo
