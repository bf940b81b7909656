// Free space box: the room reserved after the file type box for a moov box
// that is placed there at the end.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_free : public CBox {
public:
    explicit CBox_free(int mode, int type = kBoxFree);

    // Makes the content `n` zero bytes (an 8-byte box for 0).
    void SetContentSize(uint32_t n);

protected:
    uint32_t WriteData(CSVBuffer& buffer) override;
};

}  // namespace Sorvane
}  // namespace Tavemo
