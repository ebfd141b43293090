// The dialog a snippet is added or edited in: its name, author and creation
// date above a Pascal code editor. OK is enabled only while name, author and
// code hold more than blanks.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "Orvel.Dialog.Custom.h"

class QsciScintilla;

namespace orvel {

class TfrmCustomSnippet : public TCustomDialog {
    Q_OBJECT
public:
    explicit TfrmCustomSnippet(QWidget* owner, std::string className = "TfrmCustomSnippet");
    ~TfrmCustomSnippet() override;

    QGroupBox* GroupBoxAboutSnippet;
    QLineEdit* EditName;
    QLineEdit* EditAuthor;
    QLineEdit* EditDate;
    QLabel* LabelSnippetCode;
    QsciScintilla* EditCode;

    std::string CodeText() const;
    void SetCodeText(const std::string& text);
    // Enables OK from the fields.
    void UpdateOK();

protected:
    void showEvent(QShowEvent* event) override;
    // Where the focus goes when the dialog shows; null for none.
    QWidget* firstFocus_;

private:
    bool destroying_ = false;
};

} // namespace orvel
