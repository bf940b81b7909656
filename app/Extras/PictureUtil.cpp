#include "Extras/PictureUtil.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "KQEntry.h"
#include "TextUtil.h"

namespace Remuxel {
namespace {

struct YuvTables {
    int y[256];
    int rv[256];
    int gu[256];
    int gv[256];
    int bu[256];
};

YuvTables& Tables()
{
    static YuvTables tables;
    return tables;
}

std::once_flag g_tablesOnce;

void FillTables()
{
    YuvTables& t = Tables();
    for (int i = 0; i < 256; ++i) {
        t.y[i] = 9535 * (i - 16);
        t.rv[i] = 13074 * (i - 128);
        t.gu[i] = 3203 * (i - 128);
        t.gv[i] = 6660 * (i - 128);
        t.bu[i] = 16531 * (i - 128);
    }
}

inline uint8_t Clamp13(int v)
{
    v >>= 13;
    return uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

void InitYuvTables()
{
    std::call_once(g_tablesOnce, FillTables);
}

void YuvToRgb32(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU, int strideV,
                uint8_t* dst, int dstStride, int width, int height)
{
    if (!y || !u || !v || !dst || width <= 0 || height == 0)
        return;
    InitYuvTables();
    const YuvTables& t = Tables();
    const bool flip = height < 0;
    const int rows = flip ? -height : height;
    // Two picture rows per pass share one row of chroma.
    for (int row = 0; row < rows; row += 2) {
        const uint8_t* cu = u + size_t(row / 2) * strideU;
        const uint8_t* cv = v + size_t(row / 2) * strideV;
        for (int k = 0; k < 2 && row + k < rows; ++k) {
            const int r = row + k;
            const uint8_t* ly = y + size_t(r) * strideY;
            uint8_t* out = dst + size_t(flip ? rows - 1 - r : r) * dstStride;
            for (int x = 0; x < width; ++x) {
                const int luma = t.y[ly[x]];
                const int cb = cu[x / 2], cr = cv[x / 2];
                out[4 * x + 0] = Clamp13(luma + t.rv[cr]);
                out[4 * x + 1] = Clamp13(luma - t.gu[cb] - t.gv[cr]);
                out[4 * x + 2] = Clamp13(luma + t.bu[cb]);
                out[4 * x + 3] = 255;
            }
        }
    }
}

int RandomBetween(int a, int b)
{
    if (a == b)
        return a;
    const long long lo = std::min(a, b), hi = std::max(a, b);
    return int(lo + (long long)(std::rand()) % (hi - lo + 1));
}

int IncrementIPv4(const char* text, int n, char (&out)[64])
{
    CopyTextZeroed(out, sizeof out, text ? text : "");
    if (!text || n == 0)
        return 1;
    unsigned a[4];
    char tail = 0;
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4 || a[0] > 255 ||
        a[1] > 255 || a[2] > 255 || a[3] > 255 || n < 0)
        return 1;
    // Each number holds 0 to 255; what goes beyond carries into the next
    // higher one, and the highest stops at 255.
    long long carry = n;
    for (int i = 3; i >= 1; --i) {
        const long long sum = a[i] + carry;
        a[i] = unsigned(sum % 256);
        carry = sum / 256;
    }
    a[0] = unsigned(std::min<long long>(255, a[0] + carry));
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return 1;
}

double NowSeconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return double(ms / 1000) + double(ms % 1000) / 1000.0;
}

std::wstring ResourcesPathW(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"Resources";
}

std::string ResourcesPathA(const std::wstring& path)
{
    return NarrowText(ResourcesPathW(path));
}

std::wstring SkinFilePath(const std::wstring& name)
{
    return KQ_GetAppPath() + L"/Skin" + name;
}

void DebugPrintPath(const std::wstring& path)
{
    std::string narrow = NarrowText(path);
    if (narrow.size() > 259)
        narrow.resize(259);
    qDebug("kkkk--%s\n", narrow.c_str());
}

void DebugPrintText(const std::wstring& text)
{
    qDebug("%s", NarrowText(text).c_str());
}

void DoNothing() {}

}  // namespace Remuxel
