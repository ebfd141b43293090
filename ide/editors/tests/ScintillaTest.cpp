#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

namespace orvel { QsciScintilla* CreatePlainScintilla(QWidget* parent); }

// The editor control keeps its text as UTF-8 bytes; positions elsewhere count UTF-16 units.
TEST(Scintilla, KeepsUnicodeText) {
    QsciScintilla* editor = orvel::CreatePlainScintilla(nullptr);
    editor->setText(QString::fromUtf8("é\nb"));
    EXPECT_EQ(editor->lines(), 2);
    EXPECT_EQ(editor->text(0), QString::fromUtf8("é\n"));
    EXPECT_EQ(editor->lineLength(0), 3);
    delete editor;
}
