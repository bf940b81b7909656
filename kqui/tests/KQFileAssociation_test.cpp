// File-type association against a temporary INI file.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "KQFileAssociation.h"
#include "KQTestApp.h"

namespace {

class KQFileAssociationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kqTestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_ini = m_dir.filePath("assoc.ini");
        KQ_SetFileAssociationStore(m_ini, "/opt/media tools/my player.exe");
    }
    void TearDown() override { KQ_SetFileAssociationStore(QString()); }

    QString Value(const QString& key)
    {
        QSettings settings(m_ini, QSettings::IniFormat);
        return settings.value(key).toString();
    }

    QTemporaryDir m_dir;
    QString m_ini;
};

}  // namespace

TEST(KQFileAssociation, ProgramIdentifier)
{
    EXPECT_EQ(KQ_FileAssociationProgId("/opt/media tools/my player.exe"), "myplayer.Files");
    EXPECT_EQ(KQ_FileAssociationProgId("/usr/bin/remuxel"), "remuxel.Files");
}

TEST_F(KQFileAssociationTest, WritesOnceAndNotifiesOnlyOnChange)
{
    EXPECT_EQ(KQ_IsFileAssociated(L".mvq"), 0);
    const int nNotified = KQ_FileAssociationNotifyCount();
    ASSERT_EQ(KQ_SetFileAssociation(L".mvq", L"/opt/icons/mvq.ico", 1), 1);
    EXPECT_EQ(KQ_FileAssociationNotifyCount(), nNotified + 1);
    EXPECT_EQ(Value("HKEY_CLASSES_ROOT/.mvq/Default"), "myplayer.Files");
    EXPECT_EQ(Value("HKEY_CLASSES_ROOT/myplayer.Files/shell/open/command/Default"),
              "\"/opt/media tools/my player.exe\" \"%1\"");
    EXPECT_EQ(Value("HKEY_CLASSES_ROOT/myplayer.Files/DefaultIcon/Default"), "/opt/icons/mvq.ico");
    EXPECT_EQ(Value("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/FileExts/.mvq/Progid"),
              "myplayer.Files");
    EXPECT_EQ(KQ_IsFileAssociated(L".mvq"), 1);
    EXPECT_EQ(KQ_IsFileAssociated(L".avi"), 0);

    // Same call again: nothing to write, nobody told. A new icon alone rewrites nothing.
    EXPECT_EQ(KQ_SetFileAssociation(L".mvq", L"/opt/icons/mvq.ico", 1), 0);
    EXPECT_EQ(KQ_SetFileAssociation(L".mvq", L"/opt/icons/other.ico", 1), 0);
    EXPECT_EQ(KQ_FileAssociationNotifyCount(), nNotified + 1);
    EXPECT_EQ(Value("HKEY_CLASSES_ROOT/myplayer.Files/DefaultIcon/Default"), "/opt/icons/mvq.ico");

    // Without notify the association is still written.
    EXPECT_EQ(KQ_SetFileAssociation(L".flv", L"", 0), 1);
    EXPECT_EQ(KQ_IsFileAssociated(L".flv"), 1);
    EXPECT_EQ(KQ_FileAssociationNotifyCount(), nNotified + 1);
}

TEST_F(KQFileAssociationTest, UserChoiceElsewhereAndRefusedNames)
{
    ASSERT_EQ(KQ_SetFileAssociation(L"mvq", L"", 0), 1);  // used as passed, without a dot
    EXPECT_EQ(Value("HKEY_CLASSES_ROOT/mvq/Default"), "myplayer.Files");
    {
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/FileExts/mvq/Progid",
                          "Other.Files");
    }
    EXPECT_EQ(KQ_IsFileAssociated(L"mvq"), 0);
    // Letter case does not matter in comparisons.
    {
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/FileExts/mvq/Progid",
                          "MYPLAYER.files");
    }
    EXPECT_EQ(KQ_IsFileAssociated(L"mvq"), 1);
    EXPECT_EQ(KQ_SetFileAssociation(L"mvq", L"", 0), 0);

    // A name that would address another key is refused.
    EXPECT_EQ(KQ_SetFileAssociation(L"../x", L"", 1), 0);
    EXPECT_EQ(KQ_SetFileAssociation(L"", L"", 1), 0);
    EXPECT_EQ(KQ_SetFileAssociation(nullptr, nullptr, 1), 0);
    EXPECT_EQ(KQ_IsFileAssociated(L"a\\b"), 0);
}
