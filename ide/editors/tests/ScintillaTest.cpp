#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

// The editor control keeps its text as UTF-8 bytes; positions elsewhere count UTF-16 units.
TEST(Scintilla, KeepsUnicodeText) {
    QsciScintilla editor;
    editor.setText(QString::fromUtf8("é\nb"));
    EXPECT_EQ(editor.lines(), 2);
    EXPECT_EQ(editor.text(0), QString::fromUtf8("é\n"));
    EXPECT_EQ(editor.lineLength(0), 3);
}
