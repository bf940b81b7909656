#include "Extras/CameraModels.h"

#include <string>

#include "KQInterfaces.h"
#include "TextUtil.h"

namespace Remuxel {
namespace {

struct CameraModel {
    char name[51];
    int width;
    int height;
    double frameRate;
};

// Generic model lines: five kinds, ten picture formats each.
const CameraModel kModels[kCameraModelCount] = {
    {"Bullet IPC 1MP", 1280, 720, 25},    {"Bullet IPC 1.3MP", 1280, 960, 25},  {"Bullet IPC 2MP", 1920, 1080, 25},
    {"Bullet IPC 3MP", 2048, 1536, 20},   {"Bullet IPC 4MP", 2560, 1440, 20},   {"Bullet IPC 5MP", 2592, 1944, 15},
    {"Bullet IPC 6MP", 3072, 2048, 15},   {"Bullet IPC 8MP", 3840, 2160, 15},   {"Bullet IPC D1", 704, 576, 25},
    {"Bullet IPC CIF", 352, 288, 25},     {"Dome IPC 1MP", 1280, 720, 30},      {"Dome IPC 1.3MP", 1280, 960, 30},
    {"Dome IPC 2MP", 1920, 1080, 30},     {"Dome IPC 3MP", 2048, 1536, 20},     {"Dome IPC 4MP", 2560, 1440, 20},
    {"Dome IPC 5MP", 2592, 1944, 15},     {"Dome IPC 6MP", 3072, 2048, 15},     {"Dome IPC 8MP", 3840, 2160, 12.5},
    {"Dome IPC D1", 720, 576, 25},        {"Dome IPC CIF", 352, 288, 25},       {"PTZ IPC 1MP", 1280, 720, 25},
    {"PTZ IPC 1.3MP", 1280, 960, 25},     {"PTZ IPC 2MP", 1920, 1080, 25},      {"PTZ IPC 3MP", 2048, 1536, 25},
    {"PTZ IPC 4MP", 2560, 1440, 25},      {"PTZ IPC 5MP", 2592, 1944, 20},      {"PTZ IPC 6MP", 3072, 2048, 15},
    {"PTZ IPC 8MP", 3840, 2160, 15},      {"PTZ IPC D1", 704, 576, 25},         {"PTZ IPC CIF", 352, 288, 25},
    {"Box IPC 1MP", 1280, 720, 30},       {"Box IPC 1.3MP", 1280, 960, 30},     {"Box IPC 2MP", 1920, 1080, 30},
    {"Box IPC 3MP", 2048, 1536, 25},      {"Box IPC 4MP", 2560, 1440, 25},      {"Box IPC 5MP", 2592, 1944, 20},
    {"Box IPC 6MP", 3072, 2048, 20},      {"Box IPC 8MP", 3840, 2160, 15},      {"Box IPC D1", 720, 576, 30},
    {"Box IPC CIF", 352, 288, 30},        {"Fisheye IPC 1MP", 1280, 720, 25},   {"Fisheye IPC 1.3MP", 1280, 960, 25},
    {"Fisheye IPC 2MP", 1920, 1080, 25},  {"Fisheye IPC 3MP", 2048, 1536, 20},  {"Fisheye IPC 4MP", 2560, 1440, 20},
    {"Fisheye IPC 5MP", 2592, 1944, 15},  {"Fisheye IPC 6MP", 3072, 2048, 15},  {"Fisheye IPC 8MP", 3840, 2160, 12.5},
    {"Fisheye IPC 9MP", 3072, 3072, 10},  {"Fisheye IPC 12MP", 4000, 3000, 10},
};

}  // namespace

void AddCameraModels(CKQComboBox* box)
{
    if (!box)
        return;
    for (const CameraModel& m : kModels)
        box->AddString(WideText(m.name).c_str());
}

bool GetCameraModelValues(int index, int& width, int& height, double& frameRate)
{
    if (index < 0 || index >= kCameraModelCount)
        return false;
    width = kModels[index].width;
    height = kModels[index].height;
    frameRate = kModels[index].frameRate;
    return true;
}

}  // namespace Remuxel
