#include "FfmpegRecipe.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace remuxel_test {

namespace {

bool StartsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// "-name" or "-name:<stream specifier>".
bool IsOption(const std::string& arg, const std::string& name)
{
    return arg == name || StartsWith(arg, name + ":");
}

// The specifier of "-flags:v" ("v"), empty for "-flags".
std::string SpecifierOf(const std::string& arg)
{
    const size_t colon = arg.find(':');
    return colon == std::string::npos ? std::string() : arg.substr(colon + 1);
}

// Adds "+bitexact" to a flags value ("+ildct+ilme", "bitexact", "-global_header").
std::string WithBitexact(const std::string& value)
{
    if (value.find("bitexact") != std::string::npos)
        return value;
    return value.empty() ? "+bitexact" : value + "+bitexact";
}

// Sets each key=value of `wanted` in a "key=value:key=value" list, keeping the list's other keys.
std::string MergedParams(const std::string& list, const std::vector<std::pair<std::string, std::string>>& wanted)
{
    std::vector<std::string> items;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            items.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    for (const auto& [key, value] : wanted) {
        bool found = false;
        for (std::string& item : items) {
            if (item == key || StartsWith(item, key + "=")) {
                item = key + "=" + value;
                found = true;
            }
        }
        if (!found)
            items.push_back(key + "=" + value);
    }
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ":") + item;
    return joined;
}

}  // namespace

std::vector<std::string> deterministicFfmpegArgs(const std::vector<std::string>& args)
{
    if (args.empty())
        return args;
    // The output's options stand after the last input (options before an "-i" are that
    // input's) and before the output itself, the last argument.
    size_t outputStart = 0;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i")
            outputStart = i + 2;
    std::vector<std::string> head;
    // Global options, before the inputs: C code paths, and one core as far as ffmpeg can
    // tell, so that nothing cuts its work by the cores (the filter graph of a lavfi input
    // cuts a filter into slices, and geq's random() draws its numbers slice by slice).
    for (const auto& [option, value] : {std::pair<std::string, std::string>{"-cpuflags", "0"}, {"-cpucount", "1"}}) {
        if (std::find(args.begin(), args.end(), option) == args.end())
            head.insert(head.end(), {option, value});
    }

    std::vector<std::string> out(args.begin(), args.end() - 1);
    const std::string output = args.back();
    bool threads = false, fflags = false, videoFlags = false, audioFlags = false, metadata = false;
    bool x264 = false, x265 = false, x264Params = false, x265Params = false, videoNamed = false, mpeg4 = false;
    const std::vector<std::pair<std::string, std::string>> x264Wanted = {{"cpu-independent", "1"}};
    const std::vector<std::pair<std::string, std::string>> x265Wanted = {
        {"pools", "1"}, {"frame-threads", "1"}, {"asm", "0"}};
    for (size_t i = outputStart; i + 1 < out.size(); ++i)
        mpeg4 = mpeg4 || ((IsOption(out[i], "-c") || IsOption(out[i], "-codec") || out[i] == "-vcodec") &&
                          out[i + 1] == "mpeg4");
    for (size_t i = outputStart; i + 1 < out.size(); ++i) {
        const std::string& option = out[i];
        std::string& value = out[i + 1];
        if (option.empty() || option[0] != '-')
            continue;
        if (IsOption(option, "-c") || IsOption(option, "-codec") || option == "-vcodec") {
            x264 = x264 || value == "libx264";
            x265 = x265 || value == "libx265";
            const std::string specifier = SpecifierOf(option);
            videoNamed = videoNamed || option == "-vcodec" || specifier.empty() || specifier[0] == 'v';
        } else if (IsOption(option, "-threads")) {
            value = "1";
            threads = true;
        } else if (option == "-fflags") {
            value = WithBitexact(value);
            fflags = true;
        } else if (IsOption(option, "-flags")) {
            const std::string specifier = SpecifierOf(option);
            if (!mpeg4 || (!specifier.empty() && specifier[0] == 'a'))
                value = WithBitexact(value);
            videoFlags = videoFlags || specifier.empty() || specifier[0] == 'v';
            audioFlags = audioFlags || specifier.empty() || specifier[0] == 'a';
        } else if (option == "-map_metadata") {
            metadata = true;
        } else if (option == "-x264-params") {
            value = MergedParams(value, x264Wanted);
            x264Params = true;
        } else if (option == "-x265-params") {
            value = MergedParams(value, x265Wanted);
            x265Params = true;
        } else {
            continue;
        }
        ++i;
    }
    if (!threads)
        out.insert(out.end(), {"-threads", "1"});
    // Where the recipe names no video encoder, the format's default may be x264 (MP4, MOV,
    // Matroska): its options go unused where it is another.
    if ((x264 || !videoNamed) && !x264Params)
        out.insert(out.end(), {"-x264-params", MergedParams("", x264Wanted)});
    if (x265 && !x265Params)
        out.insert(out.end(), {"-x265-params", MergedParams("", x265Wanted)});
    if (!fflags)
        out.insert(out.end(), {"-fflags", "+bitexact"});
    // MPEG-4 part 2 keeps the encoder's name and version in its stream (the same on every
    // machine with the same ffmpeg): ffmpeg's decoder tells its own streams by it, and decodes a
    // stream without it in a file tagged XVID or DIVX with that encoder's transform, other
    // pictures than the encoder made.
    if (!videoFlags && !mpeg4)
        out.insert(out.end(), {"-flags:v", "+bitexact"});
    if (!audioFlags)
        out.insert(out.end(), {"-flags:a", "+bitexact"});
    if (!metadata)
        out.insert(out.end(), {"-map_metadata", "-1"});
    out.insert(out.begin(), head.begin(), head.end());
    out.push_back(output);
    return out;
}

std::string recipeText(const std::vector<std::string>& args, const std::string& folder)
{
    std::string text;
    for (std::string a : args) {
        for (size_t at = 0; !folder.empty() && (at = a.find(folder, at)) != std::string::npos;)
            a.replace(at, folder.size(), "@FIXTURES@");
        text += a + '\n';
    }
    return text;
}

std::string recipeTag(const std::vector<std::string>& args, const std::string& folder)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : recipeText(args, folder)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char tag[20];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
    return tag;
}

}  // namespace remuxel_test
