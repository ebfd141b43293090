/*
 * Drives the real form, the ini reader and the PNG packer together on files in a temporary folder.
 * MakeForm hands the form a fake for its dialogs and keeps a plain pointer to it, so a test can
 * script the answers beforehand and look at the recorded presets and error texts afterwards. Most
 * checks go through the controls, by typing, clicking or closing, and then compare the edits, the
 * button states and the files on disk. The main function at the end creates the QApplication
 * before the widgets of the tests.
 */
#include "IniFile.h"
#include "MainUnit.h"
#include "PngExport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

using namespace pixwrap;

namespace {

// Answers the file dialogs from a script and records what would have been shown.
class TFakeDialogs : public IPixwrapDialogs {
public:
    std::deque<QString> Answers; // a null string cancels the dialog
    QStringList Presets;
    QStringList Errors;

    std::optional<QString> OpenDataFile(QWidget*, const QString& Preset) override { return Answer(Preset); }
    std::optional<QString> SavePngFile(QWidget*, const QString& Preset) override { return Answer(Preset); }
    void ShowError(QWidget*, const QString& Message) override { Errors << Message; }

private:
    // The preset is recorded before the script is looked at, so cancelled dialogs count in Presets
    // too. An empty script also means cancel, so a dialog a test did not plan for yields no name.
    std::optional<QString> Answer(const QString& Preset) {
        Presets << Preset;
        if (Answers.empty())
            return std::nullopt;
        QString answer = Answers.front();
        Answers.pop_front();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
};

QByteArray ReadAll(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so a second call replaces the content. The bytes reach the disk when file
// is destroyed at the end. A failed assertion leaves only this helper; the calling test goes on.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class Pixwrap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        // The two folders in this name do not exist yet; a test that stores an ini file beforehand
        // has to create them.
        IniName = Folder.filePath("config/Pixwrap/pixwrap.ini");
    }
    std::unique_ptr<TFmPixwrap> MakeForm() {
        auto dialogs = std::make_unique<TFakeDialogs>();
        // The pointer is taken before the move gives the fake to the form. It is good only while
        // that form lives, and a second MakeForm redirects it to the newer form's fake.
        Dialogs = dialogs.get();
        auto form = std::make_unique<TFmPixwrap>(std::move(dialogs), IniName);
        form->show();
        return form;
    }
    QString Path(const QString& name) const { return Folder.filePath(name); }

    QTemporaryDir Folder;
    QString IniName;
    TFakeDialogs* Dialogs = nullptr;
};

} // namespace

TEST_F(Pixwrap, FirstStartShowsEmptyEditsAndClosingWritesTheSettings) {
    auto form = MakeForm();
    EXPECT_EQ(form->windowTitle(), "Data -> PNG");
    EXPECT_TRUE(form->EdtDataFile.text().isEmpty());
    EXPECT_TRUE(form->EdtPngFile.text().isEmpty());
    EXPECT_FALSE(form->BtnConvert.isEnabled());
    EXPECT_FALSE(form->BtnValidate.isEnabled());
    // The layout may need more room than the designed size, so the width has only a lower bound,
    // and the ini text below is built from the measured size.
    QSize designed = form->size();
    EXPECT_GE(designed.width(), TFmPixwrap::DesignedWidth);
    EXPECT_FALSE(QFile::exists(IniName));

    form->close();
    ASSERT_TRUE(QFile::exists(IniName));
    QString text = QString::fromUtf8(ReadAll(IniName));
    EXPECT_EQ(text, QStringLiteral("[Settings]\nData File=\nPNG File=\nWidth=%1\nHeight=%2\n")
                        .arg(designed.width())
                        .arg(designed.height()));
    EXPECT_TRUE(Dialogs->Errors.isEmpty());
    // Nothing but the settings file is left in its folder.
    EXPECT_EQ(QDir(Folder.filePath("config/Pixwrap")).entryList(QDir::Files), QStringList{"pixwrap.ini"});
}

TEST_F(Pixwrap, ConvertIsEnabledOnlyWithAnExistingDataFileAndAPngName) {
    QString data = Path("photo.raw");
    WriteAll(data, "some bytes");
    auto form = MakeForm();

    QTest::keyClicks(&form->EdtDataFile, Path("photo.ra")); // not a file yet
    EXPECT_TRUE(form->EdtPngFile.text().isEmpty());
    EXPECT_FALSE(form->BtnConvert.isEnabled());
    // The last key completes the name of an existing file, and that fills the empty PNG edit:
    // photo.raw proposes photo.png.
    QTest::keyClicks(&form->EdtDataFile, "w");
    EXPECT_EQ(form->EdtPngFile.text(), Path("photo.png"));
    EXPECT_TRUE(form->BtnConvert.isEnabled());

    form->EdtPngFile.clear();
    EXPECT_FALSE(form->BtnConvert.isEnabled());
    form->BtnConvert.click(); // a disabled button does nothing
    EXPECT_FALSE(QFile::exists(Path("photo.png")));

    // A PNG name already there is kept.
    form->EdtPngFile.setText(Path("other.png"));
    EXPECT_TRUE(form->BtnConvert.isEnabled());
    // QLineEdit reports a change only when the text differs, so the edit is emptied first to make
    // setting the same data name count as one.
    form->EdtDataFile.clear();
    EXPECT_FALSE(form->BtnConvert.isEnabled());
    form->EdtDataFile.setText(data);
    EXPECT_EQ(form->EdtPngFile.text(), Path("other.png"));
    EXPECT_TRUE(form->BtnConvert.isEnabled());
}

TEST_F(Pixwrap, ConvertWritesAVerifiedImageAndValidateChecksIt) {
    QString data = Path("data.bin");
    WriteAll(data, QByteArray(1000, 'x'));
    auto form = MakeForm();
    form->EdtDataFile.setText(data);
    QString png = Path("data.png");
    ASSERT_EQ(form->EdtPngFile.text(), png);
    EXPECT_FALSE(form->BtnValidate.isEnabled());

    QTest::keyClick(&form->EdtDataFile, Qt::Key_Return); // the default button
    EXPECT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("; ").toStdString();
    ASSERT_TRUE(QFile::exists(png));
    EXPECT_NO_THROW(orvel::CheckDataImage(data.toStdString(), png.toStdString()));
    EXPECT_FALSE(form->BtnValidate.isEnabled()); // follows the edits, not the conversion

    // The edit already holds this name, and setting an equal text signals nothing. The detour over
    // another name makes the form look at the disk again and find the new PNG.
    form->EdtPngFile.setText(png);
    form->EdtPngFile.setText(png + "x");
    form->EdtPngFile.setText(png);
    ASSERT_TRUE(form->BtnValidate.isEnabled());
    form->BtnValidate.click();
    EXPECT_TRUE(Dialogs->Errors.isEmpty());

    // Equal length with other bytes passes the length check and fails in the comparison. The 999
    // bytes written next already fail against the stored length of 1000, so the two messages
    // differ.
    WriteAll(data, QByteArray(1000, 'y'));
    form->BtnValidate.click();
    WriteAll(data, QByteArray(999, 'x'));
    form->BtnValidate.click();
    EXPECT_EQ(Dialogs->Errors, (QStringList{"Data mismatch", "Invalid chunk size"}));
}

TEST_F(Pixwrap, FailuresAreShownAndLeaveTheFormAsItWas) {
    QString data = Path("gone.bin");
    WriteAll(data, "x");
    auto form = MakeForm();
    form->EdtDataFile.setText(data);
    ASSERT_TRUE(form->BtnConvert.isEnabled());
    // No edit changes when the file vanishes, so the button stays enabled and the click gets as
    // far as the packer's own check for a missing file.
    QFile::remove(data);
    form->BtnConvert.click();
    ASSERT_EQ(Dialogs->Errors.size(), 1);
    EXPECT_EQ(Dialogs->Errors[0], "File " + data + " does not exist!");
    EXPECT_EQ(form->EdtDataFile.text(), data);
    // Called directly, Convert lets the exception out; the click above turned the same failure
    // into an error box.
    EXPECT_THROW(form->Convert(), std::runtime_error);

    WriteAll(data, "x");
    QString nowhere = Path("no/such/folder.png");
    form->EdtPngFile.setText(nowhere);
    form->BtnConvert.click();
    ASSERT_EQ(Dialogs->Errors.size(), 2);
    // The message names the chosen file and not the temporary one beside it. The system's reason
    // follows, so only the start is compared.
    EXPECT_TRUE(Dialogs->Errors[1].startsWith("Cannot create file \"" + nowhere + "\".")) << Dialogs->Errors[1].toStdString();

    // A PNG of another encoder, or any file that is no PNG.
    QString notPng = Path("not.png");
    // Written before its name is set, so that Validate is enabled. With 15 bytes the file is long
    // enough for a signature and is refused for its content.
    WriteAll(notPng, "GIF89a and more");
    form->EdtPngFile.setText(notPng);
    form->BtnValidate.click();
    ASSERT_EQ(Dialogs->Errors.size(), 3);
    EXPECT_EQ(Dialogs->Errors[2], "Not a valid PNG file");
}

TEST_F(Pixwrap, BrowseButtonsPresetTheEditAndTakeTheChosenName) {
    auto form = MakeForm();
    form->EdtDataFile.setText("typed.bin");
    // Taken in order by the three clicks. chosen.bin does not exist, so it proposes no PNG name
    // and the PNG edit is still empty after the cancelled dialog.
    Dialogs->Answers = {Path("chosen.bin"), QString(), Path("chosen.png")};
    form->BtnFileSelectData.click();
    EXPECT_EQ(form->EdtDataFile.text(), Path("chosen.bin"));
    form->BtnFileSelectPNG.click(); // cancelled
    EXPECT_TRUE(form->EdtPngFile.text().isEmpty());
    form->BtnFileSelectPNG.click();
    EXPECT_EQ(form->EdtPngFile.text(), Path("chosen.png"));
    EXPECT_EQ(Dialogs->Presets, (QStringList{"typed.bin", "", ""}));
}

TEST_F(Pixwrap, SettingsAreReadAtStartAndWrittenBackKeepingOtherLines) {
    QString data = Path("in.dat");
    WriteAll(data, "abc");
    QDir().mkpath(QFileInfo(IniName).path());
    // The lower-case names show that sections and keys are found regardless of case, and the
    // quotes keep the blanks around the PNG name.
    WriteAll(IniName, ("; kept\n[Other]\nKey=1\n\n[settings]\ndata file=" + data.toUtf8() +
                       "\nPNG File=\"  spaced.png \"\nWidth=612\nHeight=-3\n")
                          .data());
    auto form = MakeForm();
    // The data name proposed "in.png"; the stored PNG name replaced it.
    EXPECT_EQ(form->EdtDataFile.text(), data);
    EXPECT_EQ(form->EdtPngFile.text(), "  spaced.png ");
    EXPECT_EQ(form->width(), 612);
    EXPECT_GE(form->height(), 1); // -3 kept the designed height

    form->EdtPngFile.setText(Path("out.png"));
    form->resize(700, form->height());
    form->close();
    TIniFile ini(IniName);
    EXPECT_EQ(ini.ReadString("Settings", "PNG File", ""), Path("out.png"));
    EXPECT_EQ(ini.ReadInteger("Settings", "Width", 0), 700);
    EXPECT_EQ(ini.ReadInteger("Other", "Key", 0), 1);
    // The settings go back into the section already there, in its own spelling, and what stands
    // before it is unchanged.
    EXPECT_TRUE(QString::fromUtf8(ReadAll(IniName)).startsWith("; kept\n[Other]\nKey=1\n\n[settings]\n"));

    // Only the data name stored: the proposal stays.
    WriteAll(IniName, "[Settings]\nData File=" + data.toUtf8() + "\n");
    auto second = MakeForm();
    EXPECT_EQ(second->EdtPngFile.text(), Path("in.png"));
    EXPECT_TRUE(second->BtnConvert.isEnabled());
}

TEST(PixwrapIni, ValuesRoundTripAndDefaultsApply) {
    QTemporaryDir folder;
    QString name = folder.filePath("a/b.ini");
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("S", "N", 5), 5);
    ini.WriteString("S", "Plain", "value with = sign");
    ini.WriteString("S", "Blanks", " x ");
    ini.WriteString("S", "Quoted", "\"q\"");
    // A value has to fit on one line, so the line break comes back as a blank.
    ini.WriteString("S", "Lines", "a\nb");
    ini.WriteString("S", "Empty", "");
    ini.WriteInteger("S", "N", -42);
    ini.WriteString("T", "K", "t");
    ASSERT_TRUE(ini.UpdateFile());
    // A second object reads the file, so the values below come from the disk and not from the
    // memory of the first.
    TIniFile back(name);
    EXPECT_EQ(back.ReadString("s", "plain", ""), "value with = sign");
    EXPECT_EQ(back.ReadString("S", "Blanks", ""), " x ");
    EXPECT_EQ(back.ReadString("S", "Quoted", ""), "\"q\"");
    EXPECT_EQ(back.ReadString("S", "Lines", ""), "a b");
    EXPECT_TRUE(back.ValueExists("S", "Empty"));
    // A key stored with an empty value is present, so the default is not used.
    EXPECT_EQ(back.ReadString("S", "Empty", "d"), "");
    EXPECT_EQ(back.ReadInteger("S", "N", 0), -42);
    EXPECT_EQ(back.ReadInteger("S", "Plain", 7), 7);
    EXPECT_EQ(back.ReadString("T", "K", ""), "t");
}

TEST(PixwrapIni, DefaultFileIsInTheUserConfigurationFolder) {
    // A null array means the variable was not set, which the end of the test tells apart from an
    // empty value when restoring it.
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(DefaultIniFileName(), "/somewhere/config/Pixwrap/pixwrap.ini");
    // A relative path is not accepted and falls back to the same folder as an unset variable.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(DefaultIniFileName(), QDir::homePath() + "/.config/Pixwrap/pixwrap.ini");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultIniFileName(), QDir::homePath() + "/.config/Pixwrap/pixwrap.ini");
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

int main(int argc, char** argv) {
    // The tests never need a display; ctest sets the platform too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication chooses its platform while it is constructed, so the variable has to be set
    // before this line.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
