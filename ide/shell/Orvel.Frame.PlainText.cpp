/*
 * Moves text between the widget and the bound project item, or the file on disk without one. The
 * modified flag is set after the text is placed or stored, so a save that throws leaves it
 * unchanged.
 */
#include "Orvel.Frame.PlainText.h"

#include "Orvel.Common.FileUtils.h"

namespace orvel {

void TFramePlainText::LoadPage() {
    if (TOrvelProjectFile* item = ProjectFile()) OpenSource(item->Source());
    else OpenSource(LoadTextFile(FileName));
}

void TFramePlainText::SavePage() {
    if (TOrvelProjectFile* item = ProjectFile()) item->SetSource(GetText());
    else SaveTextFile(FileName, GetText());
    SetModified(false);
}

void TFramePlainText::OpenSource(const std::string& text) {
    SetText(text);
    SetModified(false);
}

void TFramePlainText::SetSource(const std::string& text) {
    SetText(text);
    SetModified(true);
}

} // namespace orvel
