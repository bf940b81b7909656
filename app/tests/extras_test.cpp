// Code nothing in the program calls, checked all the same: the 4:2:0 to RGB
// conversion against ffmpeg, the file finder against find, the address
// counter, and the camera-model table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Baskel3/Error.h"
#include "Extras/CKQFileFind.h"
#include "Extras/CameraModels.h"
#include "Extras/PictureUtil.h"
#include "KQInterfaces.h"
#include "TestSupport.h"
#include "TextUtil.h"

namespace {

using remuxel_test::TempDir;

// The BT.601 limited-range conversion agrees with ffmpeg's within 2 per
// channel, with padded strides, odd chroma sizes, and upside down.
TEST(ExtrasYuv, MatchesFfmpegRgba)
{
    const struct {
        int w, h;
    } sizes[] = {{64, 48}, {38, 22}};  // the second with odd chroma sizes
    for (const auto& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        const std::string dims = std::to_string(sz.w) + "x" + std::to_string(sz.h);
        const std::string yuvPath = remuxel_test::cachedFixture(
            "extras_testsrc2_" + dims + ".yuv", {"-f", "lavfi", "-i", "testsrc2=size=" + dims + ":rate=1", "-frames:v",
                                                 "1", "-pix_fmt", "yuv420p", "-f", "rawvideo"});
        ASSERT_FALSE(yuvPath.empty());
        TempDir dir("yuv");
        const std::string rgbaPath = dir.file("ref.rgba");
        ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", dims, "-i", yuvPath,
                                          "-pix_fmt", "rgba", "-f", "rawvideo", rgbaPath}));
        const std::vector<uint8_t> yuv = remuxel_test::readFile(yuvPath);
        const std::vector<uint8_t> ref = remuxel_test::readFile(rgbaPath);
        const int cw = (sz.w + 1) / 2, ch = (sz.h + 1) / 2;
        ASSERT_EQ(yuv.size(), size_t(sz.w * sz.h + 2 * cw * ch));
        ASSERT_EQ(ref.size(), size_t(sz.w * sz.h * 4));

        // Planes copied with padded strides, so that a stride mix-up shows.
        const int sy = sz.w + 13, sc = cw + 7;
        std::vector<uint8_t> Y(size_t(sy) * sz.h, 0xEE), U(size_t(sc) * ch, 0x11), V(size_t(sc) * ch, 0x22);
        for (int r = 0; r < sz.h; ++r)
            std::copy_n(&yuv[size_t(r) * sz.w], sz.w, &Y[size_t(r) * sy]);
        for (int r = 0; r < ch; ++r) {
            std::copy_n(&yuv[size_t(sz.w) * sz.h + size_t(r) * cw], cw, &U[size_t(r) * sc]);
            std::copy_n(&yuv[size_t(sz.w) * sz.h + size_t(cw) * ch + size_t(r) * cw], cw, &V[size_t(r) * sc]);
        }
        const int ds = sz.w * 4 + 8;
        for (bool flip : {false, true}) {
            std::vector<uint8_t> out(size_t(ds) * sz.h, 0);
            Remuxel::YuvToRgb32(Y.data(), U.data(), V.data(), sy, sc, sc, out.data(), ds, sz.w, flip ? -sz.h : sz.h);
            int worst = 0;
            for (int r = 0; r < sz.h; ++r) {
                const int outRow = flip ? sz.h - 1 - r : r;
                for (int i = 0; i < sz.w * 4; ++i)
                    worst = std::max(worst, std::abs(int(out[size_t(outRow) * ds + i]) - int(ref[size_t(r) * sz.w * 4 + i])));
            }
            EXPECT_LE(worst, 2) << (flip ? "flipped" : "upright");
        }
    }
}

struct Found {
    bool dir;
    uint64_t size;
};

std::map<std::string, Found> FindWithFinder(const std::string& folder, const std::string& pattern)
{
    std::map<std::string, Found> found;
    Remuxel::CKQFileFind finder;
    if (!finder.FindFile(Remuxel::WideText(folder + "/" + pattern)))
        return found;
    do {
        if (finder.IsDots())
            continue;
        const std::string name = Remuxel::NarrowText(finder.GetFileName());
        EXPECT_EQ(Remuxel::NarrowText(finder.GetFilePath()), folder + "/" + name);
        found[name] = Found{finder.IsDirectory(), finder.GetLength()};
    } while (finder.FindNextFile());
    return found;
}

std::map<std::string, Found> FindWithFind(const std::string& folder, const std::string& pattern)
{
    const auto r = remuxel_test::runProcess(
        {"find", folder, "-mindepth", "1", "-maxdepth", "1", "-name", pattern, "-printf", "%f\\t%y\\t%s\\n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, Found> found;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t t1 = line.find('\t'), t2 = line.rfind('\t');
        const bool dir = line.substr(t1 + 1, t2 - t1 - 1) == "d";
        found[line.substr(0, t1)] = Found{dir, dir ? 0 : std::stoull(line.substr(t2 + 1))};
    }
    return found;
}

TEST(ExtrasFileFind, ListsWhatFindListsInOneFolder)
{
    TempDir dir("find");
    const std::map<std::string, size_t> files = {
        {"a.mvq", 10}, {"b.MVQ", 0}, {"c.ts", 3000}, {".hidden.mvq", 5}, {"name with space.mvq", 1}, {"rec.001.mvq", 77}};
    for (const auto& [name, size] : files)
        ASSERT_TRUE(remuxel_test::writeFile(dir.file(name), std::string(size, 'q')));
    ASSERT_EQ(mkdir(dir.file("sub.mvq").c_str(), 0755), 0);
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("sub.mvq/deep.mvq"), "x"));  // one level only

    for (const char* pattern : {"*", "*.mvq", "?.ts", "rec.*", "*.MVQ", "nomatch*"}) {
        SCOPED_TRACE(pattern);
        const auto ours = FindWithFinder(dir.path(), pattern);
        const auto theirs = FindWithFind(dir.path(), pattern);
        ASSERT_EQ(ours.size(), theirs.size());
        for (const auto& [name, f] : theirs) {
            ASSERT_TRUE(ours.count(name)) << name;
            EXPECT_EQ(ours.at(name).dir, f.dir) << name;
            EXPECT_EQ(ours.at(name).size, f.size) << name;
        }
    }

    // A search of the whole folder reports "." and "..", which IsDots marks.
    Remuxel::CKQFileFind finder;
    ASSERT_TRUE(finder.FindFile(Remuxel::WideText(dir.path() + "/*")));
    int dots = 0;
    do {
        if (finder.IsDots())
            ++dots;
    } while (finder.FindNextFile());
    EXPECT_EQ(dots, 2);
    EXPECT_FALSE(finder.FindNextFile());

    ASSERT_TRUE(finder.FindFile(Remuxel::WideText(dir.path() + "/rec.001.mvq")));
    EXPECT_EQ(finder.GetFileTitle(), L"rec.001");
    EXPECT_EQ(finder.GetFileExt(), L"mvq");
    EXPECT_EQ(finder.GetRoot(), Remuxel::WideText(dir.path() + "/"));
}

TEST(ExtrasFileFind, FailuresKeepTheSystemError)
{
    TempDir dir("findfail");
    Remuxel::CKQFileFind finder;
    EXPECT_FALSE(finder.FindNextFile());  // no search yet
    EXPECT_FALSE(finder.FindFile(Remuxel::WideText(dir.path() + "/missing/*")));
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), ENOENT);
    EXPECT_FALSE(finder.FindFile(std::wstring(L"/") + std::wstring(259, L'a')));
    EXPECT_FALSE(finder.FindFile(Remuxel::WideText(dir.path() + "/*.none")));
    EXPECT_FALSE(finder.FindNextFile());
}

TEST(ExtrasNumbers, IPv4CounterCarries)
{
    const struct {
        const char* text;
        int n;
        const char* out;
    } cases[] = {
        {"192.168.1.10", 0, "192.168.1.10"},
        {"192.168.1.10", 5, "192.168.1.15"},
        {"192.168.1.255", 1, "192.168.2.0"},
        {"10.0.255.250", 10, "10.1.0.4"},
        {"1.2.3.4", 300, "1.2.4.48"},
        {"254.255.255.255", 1, "255.0.0.0"},
        {"255.255.255.255", 1, "255.0.0.0"},  // the highest number stops at 255
        {"not an address", 1, "not an address"},
        {"1.2.3.400", 1, "1.2.3.400"},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_EQ(Remuxel::IncrementIPv4(c.text, c.n, out), 1);
        EXPECT_STREQ(out, c.out) << c.text << " + " << c.n;
    }
    char out[64];
    const std::string longText(300, '1');
    Remuxel::IncrementIPv4(longText.c_str(), 1, out);
    EXPECT_EQ(std::string(out), std::string(63, '1'));

    for (int i = 0; i < 200; ++i) {
        const int v = Remuxel::RandomBetween(7, -3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 7);
    }
    EXPECT_EQ(Remuxel::RandomBetween(4, 4), 4);
}

TEST(ExtrasCameraModels, FiftyModelsForTheComboBox)
{
    struct Box : CKQComboBox {
        Box() : CKQComboBox(nullptr) {}
        std::vector<std::wstring> items;
        int AddString(const wchar_t* text) override
        {
            items.push_back(text);
            return int(items.size()) - 1;
        }
    } box;
    Remuxel::AddCameraModels(&box);
    Remuxel::AddCameraModels(nullptr);
    ASSERT_EQ(box.items.size(), 50u);
    EXPECT_EQ(std::set<std::wstring>(box.items.begin(), box.items.end()).size(), 50u);
    int w = 0, h = 0;
    double fps = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(Remuxel::GetCameraModelValues(i, w, h, fps));
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        EXPECT_GT(fps, 0);
    }
    EXPECT_FALSE(Remuxel::GetCameraModelValues(-1, w, h, fps));
    EXPECT_FALSE(Remuxel::GetCameraModelValues(50, w, h, fps));
}

}  // namespace
