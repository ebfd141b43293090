#include "Orvel.Dialog.EditSnippet.h"

#include "Orvel.IDE.SnippetLib.h"
#include "zodSysUtils.h"

namespace orvel {

TfrmEditSnippet::TfrmEditSnippet(QWidget* owner, TSnippetObject& snippet)
    : TfrmCustomSnippet(owner, "TfrmEditSnippet"), snippet_(snippet) {
    setObjectName("frmEditSnippet");
    LabelHeadTitle->setText("Edit your snippet");
    firstFocus_ = nullptr;
    EditName->setText(QString::fromStdString(snippet.Title));
    EditAuthor->setText(QString::fromStdString(snippet.Author));
    SetCodeText(snippet.Text);
    // A date read from a file may be no day at all; the field stays empty then.
    try {
        EditDate->setText(QString::fromStdString(zod::DateToStr(snippet.Made).toUtf8()));
    } catch (const std::exception&) {
        EditDate->clear();
    }
}

void TfrmEditSnippet::ActionOKExecute() {
    TfrmCustomSnippet::ActionOKExecute();
    snippet_.Title = EditName->text().toStdString();
    snippet_.Author = EditAuthor->text().toStdString();
    snippet_.Text = CodeText();
}

} // namespace orvel
