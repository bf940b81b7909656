// Language texts: every visible text is an English key looked up in the table
// of the build's language, read from "Lang_<n>.xml" in the program directory;
// a key the table lacks answers itself.
#pragma once

#include <array>
#include <map>
#include <string>

namespace Remuxel {

// The build's language (CMake cache entry REMUXEL_LANGUAGE): 1 selects the Chinese
// built-in texts, 0 the English ones.
#ifndef REMUXEL_LANGUAGE_NUMBER
#define REMUXEL_LANGUAGE_NUMBER 1
#endif
constexpr int kLanguageNumber = REMUXEL_LANGUAGE_NUMBER;

// The program directory (no trailing "/"). Defaults to the folder of the
// running executable; the program sets it from the UI framework's application
// path, tests point it at a scratch folder.
std::wstring AppDirectory();
void SetAppDirectory(const std::wstring& directory);

// Set by the main window's close sequence: from then on every lookup answers
// the empty text.
void SetClosing(bool closing);
bool IsClosing();

class LangTable {
public:
    // The table file is directory + "/Lang_" + language + ".xml".
    explicit LangTable(std::wstring directory = std::wstring(), int language = kLanguageNumber);

    // The text for the key, or the key itself. The answer stays valid until
    // five further calls; texts are cut at 1023 characters. Until a file has
    // been read, every call looks for it again; a table over AppDirectory()
    // reads it again after SetAppDirectory. GUI thread only.
    const wchar_t* Get(const wchar_t* key);

    bool Loaded() const { return m_loaded; }
    std::string FilePath() const;

private:
    void TryLoad();

    std::wstring m_directory;  // empty: AppDirectory() at each attempt
    int m_language;
    bool m_loaded = false;
    unsigned m_generation = 0;  // of AppDirectory() when the file was read
    std::map<std::wstring, std::wstring> m_table;
    std::array<std::array<wchar_t, 1024>, 5> m_buffers{};
    int m_next = 0;
};

// The program's table, over AppDirectory().
const wchar_t* GetLangText(const wchar_t* key);

// Loads and installs the program's Qt translation directory + "/Qt_Lang_<n>.qm"
// (a QCoreApplication must exist); answers true.
bool LoadQtTranslator();

}  // namespace Remuxel
