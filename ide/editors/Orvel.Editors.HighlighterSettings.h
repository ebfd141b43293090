// The "Highlighter" page of the preferences: colours and styles of the
// editors edited on a read-only sample, element by element, and whole
// schemes loaded from and saved to ".khi" files. It works on its own copy
// of the scheme, which the dialog takes over on OK.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <Qsci/qsciscintilla.h>

#include <memory>

#include "Orvel.Editors.Highlighters.h"

namespace orvel {

class TFrameHighlighterSettings : public QWidget {
    Q_OBJECT
public:
    explicit TFrameHighlighterSettings(const THighlighterScheme& scheme, QWidget* parent = nullptr);
    ~TFrameHighlighterSettings() override;

    THighlighterScheme Scheme;
    QsciScintilla* Sample() const noexcept { return sample_; }
    QComboBox* TypeBox() const noexcept { return type_; }
    QListWidget* Elements() const noexcept { return elements_; }
    QCheckBox* Bold() const noexcept { return bold_; }
    QCheckBox* Italic() const noexcept { return italic_; }
    QCheckBox* Underlined() const noexcept { return underline_; }

    THighlighterKind SampleKind() const { return static_cast<THighlighterKind>(type_->currentIndex()); }
    // Selects the element by its name in the list; false when there is none.
    bool SelectElement(const QString& name);
    QString SelectedElement() const;
    // The element under the sample's caret.
    void SelectElementAtCaret();
    // Writes into the selected element.
    void SetElementColours(int32_t foreground, int32_t background);
    void SetElementStyle(int32_t style);

    // The editor page's face on the sample.
    void SetSampleFont(const QFont& font);

    // Scheme files: all four highlighters, or only the sample's.
    void SaveScheme(const std::string& fileName, bool allHighlighters);
    bool LoadScheme(const std::string& fileName);

private:
    void ShowSample();
    void LoadElement();
    void Repaint();
    // The attribute of an element from position 4 on, else null.
    TEditorAttribute* ElementAttribute(int row);

    QComboBox* type_ = nullptr;
    QListWidget* elements_ = nullptr;
    QPushButton* foreground_ = nullptr;
    QPushButton* background_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QsciScintilla* sample_ = nullptr;
    std::unique_ptr<QsciLexer> lexer_;
    bool loading_ = false;
};

} // namespace orvel
