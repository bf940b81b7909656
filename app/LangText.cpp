#include "LangText.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cwchar>
#include <mutex>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <tinyxml.h>

#include "TextUtil.h"

namespace Remuxel {

namespace {

struct AppDirectoryState {
    std::mutex lock;
    std::wstring directory;
    bool set = false;
};

AppDirectoryState& AppDirectoryHolder()
{
    static AppDirectoryState state;
    return state;
}

std::atomic<bool>& ClosingFlag()
{
    static std::atomic<bool> closing{false};
    return closing;
}

std::wstring ExecutableDirectory()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", &path[0], path.size());
    if (length <= 0)
        return L".";
    path.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return WideText(slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1)));
}

QTranslator*& ProgramTranslator()
{
    static QTranslator* translator = nullptr;
    return translator;
}

}  // namespace

std::wstring AppDirectory()
{
    AppDirectoryState& state = AppDirectoryHolder();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.set) {
        state.directory = ExecutableDirectory();
        state.set = true;
    }
    return state.directory;
}

// Counts the changes of the program folder: a table read from the old folder
// is read again from the new one.
static std::atomic<unsigned>& AppDirectoryGeneration()
{
    static std::atomic<unsigned> generation{0};
    return generation;
}

void SetAppDirectory(const std::wstring& directory)
{
    AppDirectoryState& state = AppDirectoryHolder();
    std::lock_guard<std::mutex> guard(state.lock);
    state.directory = directory;
    state.set = true;
    ++AppDirectoryGeneration();
}

void SetClosing(bool closing)
{
    ClosingFlag().store(closing);
}

bool IsClosing()
{
    return ClosingFlag().load();
}

LangTable::LangTable(std::wstring directory, int language) : m_directory(std::move(directory)), m_language(language)
{
}

std::string LangTable::FilePath() const
{
    const std::wstring directory = m_directory.empty() ? AppDirectory() : m_directory;
    return NarrowText(directory) + "/Lang_" + std::to_string(m_language) + ".xml";
}

void LangTable::TryLoad()
{
    m_generation = AppDirectoryGeneration().load();
    TiXmlDocument document;
    if (!document.LoadFile(FilePath().c_str(), TIXML_DEFAULT_ENCODING))
        return;
    m_loaded = true;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return;
    // Children that are no elements, or lack a name or a value, carry no entry.
    for (const TiXmlElement* entry = root->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const char* name = entry->Attribute("name");
        const char* value = entry->Attribute("value");
        if (name && value)
            m_table[WideText(name)] = WideText(value);
    }
}

const wchar_t* LangTable::Get(const wchar_t* key)
{
    if (m_loaded && m_directory.empty() && m_generation != AppDirectoryGeneration().load()) {
        m_loaded = false;
        m_table.clear();
    }
    if (!m_loaded)
        TryLoad();
    if (IsClosing())
        return L"";
    const std::wstring wanted = key ? key : L"";
    const auto found = m_table.find(wanted);
    const std::wstring& text = found != m_table.end() ? found->second : wanted;
    std::array<wchar_t, 1024>& buffer = m_buffers[static_cast<size_t>(m_next)];
    const size_t count = std::min(text.size(), buffer.size() - 1);
    std::wmemcpy(buffer.data(), text.data(), count);
    buffer[count] = L'\0';
    m_next = (m_next + 1) % 5;
    return buffer.data();
}

const wchar_t* GetLangText(const wchar_t* key)
{
    static LangTable table;
    return table.Get(key);
}

bool LoadQtTranslator()
{
    const QString path = QString::fromStdWString(AppDirectory()) + QStringLiteral("/Qt_Lang_") +
                         QString::number(kLanguageNumber) + QStringLiteral(".qm");
    auto* translator = new QTranslator();
    if (translator->load(path, QString(), QString(), QString())) {
        QTranslator*& installed = ProgramTranslator();
        if (installed) {
            QCoreApplication::removeTranslator(installed);
            delete installed;
        }
        installed = translator;
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
    return true;
}

}  // namespace Remuxel
