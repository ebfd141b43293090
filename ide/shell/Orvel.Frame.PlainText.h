// A page that shows its unit or file as plain text: what every source page
// is until the source editor exists. Loading and saving are decided here;
// the widget only holds the text, its modified flag and the caret.
#pragma once

#include <string>

#include "Orvel.Frame.Custom.h"

namespace orvel {

class TFramePlainText : public TFrameCustom {
    ZOD_CLASS(TFramePlainText, TFrameCustom)
public:
    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual bool GetModified() const = 0;
    virtual void SetModified(bool modified) = 0;
    // 1-based column and line; the caret is scrolled into view, centred.
    virtual void SetCaretXY(int column, int line) = 0;
    virtual int CaretX() const = 0;
    virtual int CaretY() const = 0;

    bool IsModified() override { return GetModified(); }
    // The item's source; else the file's text (byte-order mark decides).
    void LoadPage() override;
    // Into the item; else into the file (through a temporary file).
    void SavePage() override;
    // A text given from outside, not modified.
    void OpenSource(const std::string& text);
    // Replaces the text as an edit would: the page becomes modified.
    void SetSource(const std::string& text);
};

} // namespace orvel
