#include "Config/UIConfigSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <tinyxml.h>

#include "Baskel3/IFileSystem.h"
#include "Config/StoredSecret.h"
#include "LangText.h"
#include "TextUtil.h"

namespace Remuxel {

namespace {

const wchar_t kSectionUIConfig[] = L"UIConfig";

bool ParseLong(const char* text, long& value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// An absolute path from the environment; empty when unset or relative (the base
// directory rules ignore relative values).
std::string AbsoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

bool WritableFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The whole text into the file by way of a temporary file beside it, flushed to the
// disk and renamed over the file: a write that fails (a full disk) leaves the last good
// file as it was, and no reader ever sees half a file. errno tells why when false.
bool WriteWholeFile(const std::string& fileName, const std::string& text)
{
    // A settings file that is a link (kept with other dotfiles) is replaced where it
    // points, and stays a link.
    std::string target = fileName;
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(fileName.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // A file its owner made read-only stays as it is: the rename would replace it all the
    // same, in a folder that may be written. Its mode comes back on the new file.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && ::access(target.c_str(), W_OK) != 0)
        return false;
    if (replacing && (old.st_mode & 0222) == 0) {  // not even for root, whom access lets by
        errno = EACCES;
        return false;
    }
    const std::string temporary = target + ".tmp";
    Tavemo::Baskel::IFileSystem* fs = Tavemo::Baskel::resolveFileSystem(temporary.c_str());
    // One a failed save left gets made anew, with the mode a new file gets (0666 and the umask).
    fs->remove(temporary.c_str());
    FILE* file = fs->fopen(temporary.c_str(), "wbe");
    if (!file)
        return false;
    errno = 0;
    bool written = fs->fwrite(text.data(), 1, text.size(), file) == text.size() && fs->fflush(file) == 0;
    int error = errno;
    const int descriptor = ::fileno(file);
    if (written && replacing) {
        const mode_t mode = old.st_mode & 07777;
        if ((descriptor >= 0 ? ::fchmod(descriptor, mode) : ::chmod(temporary.c_str(), mode)) != 0) {
            written = false;
            error = errno;
        }
    }
    // The rename must not reach the disk before the bytes it puts in place.
    if (written && descriptor >= 0 && ::fsync(descriptor) != 0) {
        written = false;
        error = errno;
    }
    // A full disk may show only when the buffer goes out at the close.
    if (fs->fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && fs->rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        fs->remove(temporary.c_str());
        errno = error != 0 ? error : EIO;
    }
    return written;
}

}  // namespace

CConfigXMLPersistImp::CConfigXMLPersistImp(const char* unused, const std::string& fileName)
    : m_document(new TiXmlDocument())
{
    (void)unused;
    if (FILE* probe = std::fopen(fileName.c_str(), "rb")) {
        std::fclose(probe);
        if (!m_document->LoadFile(fileName.c_str(), TIXML_DEFAULT_ENCODING))
            m_document.reset(new TiXmlDocument());
    }
}

CConfigXMLPersistImp::~CConfigXMLPersistImp() = default;

const char* CConfigXMLPersistImp::Value(const wchar_t* section, const wchar_t* key) const
{
    if (!section || !key)
        return nullptr;
    const TiXmlElement* root = m_document->RootElement();
    if (!root)
        return nullptr;
    const TiXmlElement* sectionElement = root->FirstChildElement(NarrowText(section).c_str());
    if (!sectionElement)
        return nullptr;
    const TiXmlElement* keyElement = sectionElement->FirstChildElement(NarrowText(key).c_str());
    return keyElement ? keyElement->Attribute("value") : nullptr;
}

double CConfigXMLPersistImp::GetDouble(const wchar_t* section, const wchar_t* key, double def, int)
{
    const char* text = Value(section, key);
    if (!text)
        return def;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text ? value : def;
}

unsigned CConfigXMLPersistImp::GetUInt(const wchar_t* section, const wchar_t* key, unsigned def, int)
{
    long value = 0;
    return ParseLong(Value(section, key), value) ? static_cast<unsigned>(value) : def;
}

bool CConfigXMLPersistImp::GetBool(const wchar_t* section, const wchar_t* key, bool def, int)
{
    const char* text = Value(section, key);
    if (!text)
        return def;
    for (const char* yes : {"true", "yes", "1"})
        if (std::strcmp(text, yes) == 0)
            return true;
    for (const char* no : {"false", "no", "0"})
        if (std::strcmp(text, no) == 0)
            return false;
    return def;
}

int CConfigXMLPersistImp::GetInt(const wchar_t* section, const wchar_t* key, int def, int)
{
    long value = 0;
    if (!ParseLong(Value(section, key), value) || value < INT32_MIN || value > INT32_MAX)
        return def;
    return static_cast<int>(value);
}

std::wstring CConfigXMLPersistImp::GetString(const wchar_t* section, const wchar_t* key, const std::wstring& def,
                                             int flag)
{
    const char* text = Value(section, key);
    if (!text)
        return flag != 0 ? def : std::wstring();
    return WideText(text);
}

const char* CConfigXMLPersistImp::LoadFromText(const char* text)
{
    if (!text)
        return nullptr;
    return m_document->Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
}

void ConfigItem::Load(IConfigPersistent& store) const
{
    if (boolTarget) {
        *boolTarget = store.GetBool(section, key.c_str(), defaultBool, 0);
    } else if (intTarget) {
        int value = store.GetInt(section, key.c_str(), defaultInt, 0);
        const auto lowBound = static_cast<unsigned>(min) * static_cast<unsigned>(scale);
        const auto highBound = static_cast<unsigned>(max) * static_cast<unsigned>(scale);
        if (scale != 0 && static_cast<unsigned>(min) < static_cast<unsigned>(max)) {
            if (static_cast<unsigned>(value) < lowBound)
                value = static_cast<int>(lowBound);
            else if (static_cast<unsigned>(value) > highBound)
                value = static_cast<int>(highBound);
        }
        *intTarget = value;
    } else if (doubleTarget) {
        *doubleTarget = store.GetDouble(section, key.c_str(), defaultDouble, 0);
    } else if (stringTarget) {
        *stringTarget = store.GetString(section, key.c_str(), defaultString, 0);
        if (IsSecretKeyName(key))  // stored sealed, never in the clear
            *stringTarget = WideText(ClearFormOfSecret(NarrowText(*stringTarget)));
        if (stringTarget->empty() && !defaultString.empty())
            *stringTarget = defaultString;
    }
}

void ConfigItem::Save(TiXmlElement& parent) const
{
    TiXmlElement* element = new TiXmlElement(NarrowText(key).c_str());
    parent.LinkEndChild(element);
    if (boolTarget) {
        element->SetAttribute("value", *boolTarget ? 1 : 0);
        element->SetAttribute("Default", defaultBool ? 1 : 0);
        element->SetAttribute("Min", 0);
        element->SetAttribute("Max", 1);
    } else if (intTarget) {
        element->SetAttribute("value", *intTarget);
        element->SetAttribute("Default", defaultInt);
        element->SetAttribute("Min", min);
        element->SetAttribute("Max", max);
        element->SetAttribute("Scale", scale);
    } else if (doubleTarget) {
        element->SetDoubleAttribute("value", *doubleTarget);
        element->SetDoubleAttribute("Default", defaultDouble);
    } else if (stringTarget) {
        const std::string value = NarrowText(*stringTarget);
        element->SetAttribute("value", IsSecretKeyName(key) ? StoredFormOfSecret(value).c_str() : value.c_str());
        element->SetAttribute("Default", NarrowText(defaultString).c_str());
    }
}

UIConfigSettings::UIConfigSettings() = default;
UIConfigSettings::~UIConfigSettings() = default;

UIConfigSettings& UIConfigSettings::Instance()
{
    static UIConfigSettings settings;
    return settings;
}

void UIConfigSettings::AddBoolItem(const wchar_t* section, const wchar_t* key, bool* target, bool def)
{
    auto item = std::make_unique<ConfigItem>();
    item->section = section;
    item->key = key;
    item->boolTarget = target;
    item->defaultBool = def;
    m_items.push_back(std::move(item));
}

void UIConfigSettings::AddIntItem(const wchar_t* section, const wchar_t* key, int* target, int def, int scale,
                                  int min, int max, int extra1, int extra2)
{
    auto item = std::make_unique<ConfigItem>();
    item->section = section;
    item->key = key;
    item->intTarget = target;
    item->defaultInt = def;
    item->scale = scale;
    item->min = min;
    item->max = max;
    item->extra1 = extra1;
    item->extra2 = extra2;
    m_items.push_back(std::move(item));
}

void UIConfigSettings::AddDoubleItem(const wchar_t* section, const wchar_t* key, double* target, double def)
{
    auto item = std::make_unique<ConfigItem>();
    item->section = section;
    item->key = key;
    item->doubleTarget = target;
    item->defaultDouble = def;
    m_items.push_back(std::move(item));
}

void UIConfigSettings::AddStringItem(const wchar_t* section, const wchar_t* key, std::wstring* target,
                                     const std::wstring& def, int flag)
{
    auto item = std::make_unique<ConfigItem>();
    item->section = section;
    item->key = key;
    item->stringTarget = target;
    item->defaultString = def;
    item->extra1 = flag;
    m_items.push_back(std::move(item));
}

void UIConfigSettings::RegisterItems()
{
    // A settings object registers its items once: a second load reads them
    // again instead of adding a copy of each, which the save would write twice.
    for (const auto& item : m_items) {
        if (item->intTarget == &Max_Allowed_Task || item->stringTarget == &General_Directory)
            return;
    }
    AddIntItem(kSectionUIConfig, L"Max_Allowed_Task", &Max_Allowed_Task, 1, 0, 0, 0);
    AddStringItem(kSectionUIConfig, L"General_Directory", &General_Directory, std::wstring());
}

void UIConfigSettings::LoadAll()
{
    RegisterItems();
    if (!m_store)
        m_store = std::make_unique<CConfigXMLPersistImp>(nullptr, std::string());
    for (const auto& item : m_items)
        item->Load(*m_store);
    KeepAsSaved();
}

void UIConfigSettings::KeepAsSaved()
{
    m_kept = DocumentText();
}

bool UIConfigSettings::Changed() const
{
    return !m_kept || *m_kept != DocumentText();
}

std::string UIConfigSettings::DocumentText() const
{
    TiXmlDocument document;
    TiXmlElement* root = new TiXmlElement("Setting");
    document.LinkEndChild(root);
    std::wstring lastSection;
    TiXmlElement* parent = root;
    for (const auto& item : m_items) {
        const std::wstring section = item->section ? item->section : L"";
        if (section != lastSection) {
            parent = new TiXmlElement(NarrowText(section).c_str());
            root->LinkEndChild(parent);
            lastSection = section;
        }
        item->Save(*parent);
    }
    TiXmlPrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

bool UIConfigSettings::SaveAll(const std::string& fileName, std::string* reason)
{
    const std::string text = DocumentText();
    const size_t slash = fileName.rfind('/');
    errno = 0;
    const bool saved =
        (slash == std::string::npos || slash == 0 ||
         CreateDirectoryRecursive(WideText(fileName.substr(0, slash + 1))) == 0) &&
        WriteWholeFile(fileName, text);
    if (!saved && reason)
        *reason = std::strerror(errno != 0 ? errno : EIO);
    if (saved && fileName == m_file)
        m_kept = text;
    return saved;
}

std::string UserSettingsFile()
{
    std::string base = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (base.empty())
        base = QDir::homePath().toStdString() + "/.config";
    return base + "/remuxel/config.xml";
}

void LoadSettings(UIConfigSettings& settings, const std::wstring& appDirectory)
{
    const std::string userFile = UserSettingsFile();
    const std::string readFrom =
        ::access(userFile.c_str(), F_OK) == 0 ? userFile : NarrowText(appDirectory) + "/config.xml";
    settings.SetStore(std::make_unique<CConfigXMLPersistImp>(nullptr, readFrom));
    settings.SetFile(userFile);
    settings.LoadAll();
}

std::wstring SettingsNotSavedText(const std::string& file, const std::string& reason)
{
    return std::wstring(GetLangText(L"The settings could not be saved:")) + L"\n" + WideText(file) + L"\n" +
           WideText(reason);
}

std::wstring UserVideosFolder()
{
    std::string folder = AbsoluteFromEnvironment("XDG_VIDEOS_DIR");
    if (folder.empty())  // user-dirs.dirs, else ~/Videos
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString();
    if (folder.empty() || folder[0] != '/')
        folder = QDir::homePath().toStdString() + "/Videos";
    return WideText(folder);
}

std::wstring PrepareGeneralDirectory(UIConfigSettings& settings, const std::wstring& appDirectory)
{
    // The default is derived anew at every start: no change for the close to save.
    const bool unchanged = !settings.Changed();
    std::wstring& directory = settings.General_Directory;
    const std::wstring programVideo = appDirectory + L"/Video";
    // A folder stored by Setup or New Task ends with its separator.
    const bool programDefault = directory.empty() || directory == programVideo || directory == programVideo + L"/";
    if (directory.empty())
        directory = programVideo;
    const std::string narrow = NarrowText(directory);
    struct stat st {};
    if (::stat(narrow.c_str(), &st) != 0)
        ::mkdir(narrow.c_str(), 0777);
    if (programDefault && !WritableFolder(narrow)) {
        directory = UserVideosFolder() + L"/Remuxel";
        CreateDirectoryRecursive(directory + L"/");
    }
    if (unchanged)
        settings.KeepAsSaved();
    return directory;
}

int MaxAllowedTaskFromSelection(int selection, int current)
{
    return selection >= 0 ? selection + 1 : current;
}

bool WriteConfigDigits(const std::vector<int8_t>& bytes, const std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
        return false;
    bool ok = true;
    for (const int8_t b : bytes) {
        char field[4] = {0, 0, 0, 0};
        char text[8];
        std::snprintf(text, sizeof text, "%d", b * 4);
        std::memcpy(field, text, std::min<size_t>(4, std::strlen(text)));
        ok = ok && std::fwrite(field, 1, 4, file) == 4;
    }
    return std::fclose(file) == 0 && ok;
}

bool ReadConfigDigits(std::vector<int8_t>& bytes, const std::string& fileName)
{
    bytes.clear();
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        return false;
    char field[5] = {0, 0, 0, 0, 0};
    while (std::fread(field, 1, 4, file) == 4) {
        const long value = std::strtol(field, nullptr, 10);
        bytes.push_back(static_cast<int8_t>(value >> 2));
    }
    std::fclose(file);
    return true;
}

}  // namespace Remuxel
