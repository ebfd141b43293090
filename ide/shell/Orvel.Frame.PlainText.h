// A page that shows its unit or file as plain text: what every source page
// is until the source editor exists. Loading and saving are decided here;
// the widget only holds the text, its modified flag and the caret.
#pragma once

#include <string>
#include <vector>

#include "Orvel.Frame.Custom.h"
#include "Orvel.IDE.State.h"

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
    // Selects length UTF-16 units from the 1-based column on the line, the
    // caret at the end; a page without selections only moves its caret.
    virtual void SelectText(int column, int line, int length) {
        (void)length;
        SetCaretXY(column, line);
    }
    // Gives the keyboard to the text, for typing where a jump led.
    virtual void FocusText() {}
    // The first line shown (1-based), and the bookmarks, as the desktop file
    // keeps them; a page that has neither answers line 1 and none.
    virtual int TopLine() const { return 1; }
    virtual void SetTopLine(int) {}
    virtual std::vector<TIDEBookmarkInfo> Bookmarks() const { return {}; }
    virtual void SetBookmarks(const std::vector<TIDEBookmarkInfo>&) {}
    // The line where the paused page stands (from 1); -1 for none.
    virtual void SetExecutionLine(int) {}
    virtual int ExecutionLine() const { return -1; }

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
