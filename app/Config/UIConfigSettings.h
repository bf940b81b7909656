// The program's settings: registered items of four value types, read once at
// start-up from "config.xml" through a read-only store and written anew, as a
// whole, when Setup's OK is pressed, when New Task starts with its folder set as
// the general one, and when the main window closes with settings that differ
// from what was read or last saved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace Remuxel {

// Read side of a settings store. Section and key name an element under the
// document's root and an element under that; the value is its "value" attribute.
class IConfigPersistent {
public:
    virtual ~IConfigPersistent() {}
    virtual double GetDouble(const wchar_t* section, const wchar_t* key, double def, int flag) = 0;
    virtual unsigned GetUInt(const wchar_t* section, const wchar_t* key, unsigned def, int flag) = 0;
    virtual bool GetBool(const wchar_t* section, const wchar_t* key, bool def, int flag) = 0;
    virtual int GetInt(const wchar_t* section, const wchar_t* key, int def, int flag) = 0;
    // Missing element or attribute: def when flag is not 0, else the empty text.
    virtual std::wstring GetString(const wchar_t* section, const wchar_t* key, const std::wstring& def,
                                   int flag) = 0;
    // Parses the text into the store's document; null for a null text.
    virtual const char* LoadFromText(const char* text) = 0;
};

// The store over one XML document, loaded at construction from the file when
// it can be opened; otherwise empty, so that every getter answers its default.
class CConfigXMLPersistImp : public IConfigPersistent {
public:
    explicit CConfigXMLPersistImp(const char* unused = nullptr, const std::string& fileName = "config.xml");
    ~CConfigXMLPersistImp() override;

    double GetDouble(const wchar_t* section, const wchar_t* key, double def, int flag) override;
    unsigned GetUInt(const wchar_t* section, const wchar_t* key, unsigned def, int flag) override;
    bool GetBool(const wchar_t* section, const wchar_t* key, bool def, int flag) override;
    int GetInt(const wchar_t* section, const wchar_t* key, int def, int flag) override;
    std::wstring GetString(const wchar_t* section, const wchar_t* key, const std::wstring& def, int flag) override;
    const char* LoadFromText(const char* text) override;

private:
    const char* Value(const wchar_t* section, const wchar_t* key) const;

    std::unique_ptr<TiXmlDocument> m_document;
};

// One registered setting; exactly one target pointer is set and names its type.
struct ConfigItem {
    const wchar_t* section = L"";
    std::wstring key;
    bool* boolTarget = nullptr;
    int* intTarget = nullptr;
    double* doubleTarget = nullptr;
    std::wstring* stringTarget = nullptr;
    bool defaultBool = false;
    int defaultInt = 0;
    double defaultDouble = 0;
    std::wstring defaultString;
    int scale = 0;  // 0: no range
    int min = 0;
    int max = 0;
    int extra1 = 0;
    int extra2 = 0;

    void Load(IConfigPersistent& store) const;
    void Save(TiXmlElement& parent) const;
};

class UIConfigSettings {
public:
    UIConfigSettings();
    ~UIConfigSettings();
    UIConfigSettings(const UIConfigSettings&) = delete;
    UIConfigSettings& operator=(const UIConfigSettings&) = delete;

    // The program's one settings object.
    static UIConfigSettings& Instance();

    int Max_Allowed_Task = 1;
    std::wstring General_Directory;

    // The file SaveAll writes when given none; "config.xml" (the current directory)
    // until the start-up names the user's settings file.
    void SetFile(const std::string& file) { m_file = file; }
    const std::string& File() const { return m_file; }

    // Takes ownership of the store.
    void SetStore(std::unique_ptr<IConfigPersistent> store) { m_store = std::move(store); }
    IConfigPersistent* GetStore() const { return m_store.get(); }

    void AddBoolItem(const wchar_t* section, const wchar_t* key, bool* target, bool def);
    void AddIntItem(const wchar_t* section, const wchar_t* key, int* target, int def, int scale, int min, int max,
                    int extra1 = 0, int extra2 = 0);
    void AddDoubleItem(const wchar_t* section, const wchar_t* key, double* target, double def);
    void AddStringItem(const wchar_t* section, const wchar_t* key, std::wstring* target, const std::wstring& def,
                       int flag = 0);

    // Registers the program's two items: UIConfig/Max_Allowed_Task and UIConfig/General_Directory;
    // nothing when they are registered already.
    void RegisterItems();
    // RegisterItems, then every item read from the store (defaults without a store);
    // what was read counts as saved.
    void LoadAll();
    // Writes every item into a new document saved as the file, making its missing
    // folders first; false when it cannot be written, with the system's reason. The
    // document goes into a temporary file beside the file ("config.xml.tmp"), which
    // replaces it only once wholly written, so a failed save keeps the last good one.
    // The new file keeps the old one's mode; an old file the user may not write, or
    // whose mode lets no one write it, is a failed save and stays as it is.
    // A save into the settings' own file counts as the last save.
    bool SaveAll(const std::string& fileName, std::string* reason = nullptr);
    bool SaveAll(std::string* reason = nullptr) { return SaveAll(m_file, reason); }
    // Whether the values differ from what was read or last saved (true before either):
    // the close writes the file only then.
    bool Changed() const;
    // The values as they stand count as read.
    void KeepAsSaved();

    const std::vector<std::unique_ptr<ConfigItem>>& Items() const { return m_items; }

private:
    // The text SaveAll writes for the values as they stand.
    std::string DocumentText() const;

    std::unique_ptr<IConfigPersistent> m_store;
    std::vector<std::unique_ptr<ConfigItem>> m_items;
    std::string m_file = "config.xml";
    std::optional<std::string> m_kept;  // the text read or last saved
};

// The calling user's settings file: $XDG_CONFIG_HOME/remuxel/config.xml, or
// ~/.config/remuxel/config.xml where XDG_CONFIG_HOME is unset, empty or relative.
std::string UserSettingsFile();

// Start-up: the store reads the user's settings file, or the program folder's
// "config.xml" while the user has none yet (so settings kept there carry over once);
// LoadAll; SaveAll then writes the user's file.
void LoadSettings(UIConfigSettings& settings, const std::wstring& appDirectory);

// The prompt's text when the settings could not be saved: the reason in the
// language of the build, the file and the system's reason, one a line.
std::wstring SettingsNotSavedText(const std::string& file, const std::string& reason);

// The user's videos folder: XDG_VIDEOS_DIR from the environment, else the one
// ~/.config/user-dirs.dirs names, else ~/Videos.
std::wstring UserVideosFolder();

// Start-up: an empty General_Directory becomes the program directory's
// "Video" folder, and the folder is made when missing (one level). Where that
// folder cannot be made or written (a program installed where its user cannot
// write), the default is the "Remuxel" folder in the user's videos folder instead,
// made with its parents; a failure there is not reported. Answers the directory.
std::wstring PrepareGeneralDirectory(UIConfigSettings& settings, const std::wstring& appDirectory);

// The Setup dialog's OK: the limit chosen in its box (selection 0 is "1"), or
// the current limit when the box has no selection, which happens when the
// file held a value outside 1 to 10.
int MaxAllowedTaskFromSelection(int selection, int current);

// The whole file stored as four-byte decimal fields of each byte times 4, and
// read back. Nothing in the program calls them.
bool WriteConfigDigits(const std::vector<int8_t>& bytes, const std::string& fileName = "config.xml");
bool ReadConfigDigits(std::vector<int8_t>& bytes, const std::string& fileName = "config.xml");

}  // namespace Remuxel
