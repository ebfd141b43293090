/*
 * Lets a user edit a highlighter colour scheme while a read-only source sample shows the result.
 * The element list is the hub: choosing a row, or clicking in the sample, loads that element's
 * colours and styles into the buttons and boxes, and a change there is written back to Scheme and
 * repainted. Scheme is the single store; the row number decides which of its fields is meant, so
 * the name table and the row switches have to agree. The loading_ flag keeps programmatic updates
 * of the controls from being taken for user edits.
 */
#include "Orvel.Editors.HighlighterSettings.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "Orvel.Common.GlobalFiles.h"

namespace orvel {

namespace {

using SB = QsciScintillaBase;

// The order is fixed by row number: rows 0 to 3 are handled by the switches in LoadElement and
// SetElementColours, rows 4 to 12 index Scheme.SampleAttributes and row 13 is Scheme.Marker.
// Moving a name here without changing those places would edit the wrong element.
const char* const fixedElements[] = {"Editor", "Active Line", "Gutter Color", "Gutter Font", "Hint Line", "Hint",
                                     "Warning Line", "Warning", "Error Line", "Error", "Active Breakpoint",
                                     "Passive Breakpoint", "Link", "Marker"};
// Has to equal the number of names above, because the attributes of the highlighter follow from
// this row on.
constexpr int fixedCount = 14;

const char* const pascalSample[] = {"{$DEFINE TESTDEF}",
                                    "function Test(aVal: Float): Integer;",
                                    "var x: Integer;  // Hint: unused variable",
                                    "begin",
                                    "  // dummy calculation",
                                    "  asm @aVal += 0.5 * Math.random() end;",
                                    "  Result := Trunc(aVal + 23.4) - aVal + 9 + $A;",
                                    "",
                                    "  WriteLn('DebugLine');",
                                    "  WriteLn('Calculation:' + #9 + 'Done!');",
                                    "  Exit;",
                                    "  WriteLn('Warning: Unreachable line!');",
                                    "  Error: Invalid Code!",
                                    "end;"};
const char* const jsSample[] = {"function printNumber()", "{", "  var number = 1234;", "  var x;",
                                "  document.write(\"The number is \" + number);", "  for (var i = 0; i <= number; i++)",
                                "  {", "    x++;", "    x--;", "    x += 1.0;", "  }", "  i += @; // illegal character",
                                "}", "body.onLoad = printNumber;"};
const char* const htmlSample[] = {"<!DOCTYPE html>", "<html>", "<head>", "  <title>Sample</title>",
                                  "  <style>body { color: #333; }</style>", "</head>", "<body class=\"main\">",
                                  "  <!-- a comment -->", "  <p>Text &amp; more</p>", "</body>", "</html>"};
const char* const cssSample[] = {"body {", "    font-family: Tahoma, Verdana, Arial, Helvetica, sans-serif;",
                                 "    font-size: 8pt", "}", "H1 {", "    font-size: 18pt;", "    color: #000099;",
                                 "    margin: 18px 0 18px 0 !important;",
                                 "    padding-top: 1px; /* adds a little border on top */", "    made-up-property: 1",
                                 "}"};

// The last line gets no line break, so the text has exactly N lines and no empty one at the end.
template <size_t N> QString join(const char* const (&lines)[N]) {
    QString text;
    for (size_t i = 0; i < N; ++i) text += QString(lines[i]) + (i + 1 < N ? "\n" : "");
    return text;
}

// Markers and indicators of the Pascal sample.
enum { mkHintLine = 1, mkBreakpointLine, mkWarningLine, mkErrorLine };
// Scintilla leaves indicators below 8 to lexers, so these start at 8. The marker numbers above
// follow the order of the line table in Repaint, which counts up from mkHintLine.
enum { inHint = 8, inWarning, inError };

} // namespace

// Scheme is a copy of the scheme passed in, so edits made here leave the caller's object alone.
// The signals are connected only after the widgets exist and the type box is filled; otherwise
// adding the types would run ShowSample on members not yet set.
TFrameHighlighterSettings::TFrameHighlighterSettings(const THighlighterScheme& scheme, QWidget* parent)
    : QWidget(parent), Scheme(scheme) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Type:", this), 0, 0);
    type_ = new QComboBox(this);
    type_->addItems({"Pascal / ZOD", "JavaScript", "HTML", "CSS"});
    layout->addWidget(type_, 0, 1);
    auto* load = new QPushButton("&Load...", this);
    auto* save = new QPushButton("&Save...", this);
    layout->addWidget(load, 0, 2);
    layout->addWidget(save, 0, 3);

    auto* elementBox = new QGroupBox("&Element", this);
    auto* elementLayout = new QVBoxLayout(elementBox);
    elements_ = new QListWidget(elementBox);
    auto* hint = new QLabel("The element of choice can easily be picked by clicking on the desired token in the "
                            "source code example below.",
                            elementBox);
    hint->setWordWrap(true);
    elementLayout->addWidget(elements_);
    elementLayout->addWidget(hint);
    layout->addWidget(elementBox, 1, 0, 1, 2);

    auto* settingsBox = new QGroupBox("&Settings", this);
    auto* settingsLayout = new QGridLayout(settingsBox);
    background_ = new QPushButton(settingsBox);
    foreground_ = new QPushButton(settingsBox);
    bold_ = new QCheckBox("Bold", settingsBox);
    italic_ = new QCheckBox("Italic", settingsBox);
    underline_ = new QCheckBox("Underlined", settingsBox);
    settingsLayout->addWidget(new QLabel("Background:", settingsBox), 0, 0);
    settingsLayout->addWidget(background_, 0, 1);
    settingsLayout->addWidget(new QLabel("Foreground:", settingsBox), 1, 0);
    settingsLayout->addWidget(foreground_, 1, 1);
    settingsLayout->addWidget(bold_, 2, 0);
    settingsLayout->addWidget(italic_, 3, 0);
    settingsLayout->addWidget(underline_, 4, 0);
    layout->addWidget(settingsBox, 1, 2, 1, 2);

    auto* sampleBox = new QGroupBox("S&ample", this);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sample_ = new QsciScintilla(sampleBox);
    sample_->setReadOnly(true);
    sample_->setMarginWidth(1, 30);
    sample_->setMarginLineNumbers(1, true);
    // QScintilla adds only the markers it defined itself.
    for (int m = mkHintLine; m <= mkErrorLine; ++m) sample_->markerDefine(QsciScintilla::Background, m);
    // The boxes are filled at full opacity, which would hide the words if they were not also drawn
    // under the text.
    for (int i : {inHint, inWarning, inError}) {
        sample_->SendScintilla(SB::SCI_INDICSETSTYLE, i, SB::INDIC_STRAIGHTBOX);
        sample_->SendScintilla(SB::SCI_INDICSETALPHA, i, 255L);
        sample_->SendScintilla(SB::SCI_INDICSETUNDER, i, 1L);
    }
    sampleLayout->addWidget(sample_);
    layout->addWidget(sampleBox, 2, 0, 1, 4);
    // The sample row takes the spare height when the frame grows.
    layout->setRowStretch(2, 1);

    connect(type_, &QComboBox::currentIndexChanged, this, [this] { ShowSample(); });
    connect(elements_, &QListWidget::currentRowChanged, this, [this] { LoadElement(); });
    connect(sample_, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { SelectElementAtCaret(); });
    // Shared by both colour buttons. A cancelled dialog returns an invalid colour and changes
    // nothing. The colour not being picked is passed as clNone - 1, so picking a foreground leaves
    // the background untouched.
    auto pick = [this](bool foreground) {
        int row = elements_->currentRow();
        QColor start = Qt::white;
        QColor chosen = QColorDialog::getColor(start, this);
        if (!chosen.isValid() || row < 0) return;
        int32_t value = ValueFromColor(chosen);
        SetElementColours(foreground ? value : clNone - 1, foreground ? clNone - 1 : value);
    };
    connect(foreground_, &QPushButton::clicked, this, [pick] { pick(true); });
    connect(background_, &QPushButton::clicked, this, [pick] { pick(false); });
    // LoadElement also toggles these boxes when another element is selected; without the loading_
    // test, a half-loaded set of styles would be written to the new element.
    auto styleChanged = [this] {
        if (loading_) return;
        SetElementStyle((bold_->isChecked() ? fsBold : 0) | (italic_->isChecked() ? fsItalic : 0) |
                        (underline_->isChecked() ? fsUnderline : 0));
    };
    for (QCheckBox* box : {bold_, italic_, underline_}) connect(box, &QCheckBox::toggled, this, styleChanged);
    const QString folder = QString::fromStdString(TGlobalFiles::GetHighlighterColorsFolder());
    connect(save, &QPushButton::clicked, this, [this, folder] {
        QString filter;
        QString name = QFileDialog::getSaveFileName(
            this, "Save", folder, "Source Highlighter (*.khi);;All Source Highlighters (*.khi)", &filter);
        if (name.isEmpty()) return;
        // The suffix is added only when missing in any letter case, so "dark" becomes "dark.khi"
        // and "Dark.KHI" stays.
        if (!name.endsWith(".khi", Qt::CaseInsensitive)) name += ".khi";
        // Both filters match the same files, so only the text of the chosen one tells whether to
        // save one highlighter or all of them.
        SaveScheme(name.toStdString(), filter.startsWith("All"));
    });
    connect(load, &QPushButton::clicked, this, [this, folder] {
        QString name = QFileDialog::getOpenFileName(this, "Load", folder, "Source Highlighter (*.khi)");
        if (!name.isEmpty()) LoadScheme(name.toStdString());
    });
    ShowSample();
}

// The sample is a child widget and is deleted by the base class, after this class's members are
// gone. Detaching it first keeps it from using the destroyed lexer or calling SelectElementAtCaret
// on a half-destroyed frame.
TFrameHighlighterSettings::~TFrameHighlighterSettings() {
    sample_->disconnect(this);
    sample_->setLexer(nullptr);
}

void TFrameHighlighterSettings::ShowSample() {
    const THighlighterKind kind = SampleKind();
    // The editor lets go of the old lexer before the assignment to lexer_ replaces it, so it does
    // not hold a pointer to a deleted one.
    sample_->setLexer(nullptr);
    lexer_ = Scheme.CreateLexer(kind);
    sample_->setLexer(lexer_.get());
    sample_->setReadOnly(false);
    switch (kind) {
    case THighlighterKind::Pascal: sample_->setText(join(pascalSample)); break;
    case THighlighterKind::JavaScript: sample_->setText(join(jsSample)); break;
    case THighlighterKind::HTML: sample_->setText(join(htmlSample)); break;
    case THighlighterKind::CSS: sample_->setText(join(cssSample)); break;
    }
    sample_->setReadOnly(true);
    // Clearing and refilling can change the current row; the flag makes LoadElement ignore that
    // while the list is incomplete. It is lowered before row 0 is selected, so that the selection
    // does load the Editor element.
    loading_ = true;
    elements_->clear();
    for (const char* name : fixedElements) elements_->addItem(name);
    for (const TEditorAttribute& a : Scheme.Of(kind).Attributes()) elements_->addItem(QString::fromStdString(a.DisplayName));
    loading_ = false;
    elements_->setCurrentRow(0);
    Repaint();
}

// Maps a list row to the attribute behind it: row 4 gives SampleAttributes[0], row 12 gives
// SampleAttributes[8], and row 16 gives the highlighter's attribute 2. Rows 0 to 3 and -1 give
// null, since the first four are kept in separate fields of Scheme. The pointer leads into Scheme,
// so writing through it edits the scheme itself.
TEditorAttribute* TFrameHighlighterSettings::ElementAttribute(int row) {
    if (row >= 4 && row < 13) return &Scheme.SampleAttributes[static_cast<size_t>(row - 4)];
    if (row == 13) return &Scheme.Marker;
    if (row >= fixedCount) {
        auto& list = Scheme.Of(SampleKind()).Attributes();
        size_t i = static_cast<size_t>(row - fixedCount);
        return i < list.size() ? &list[i] : nullptr;
    }
    return nullptr;
}

// The match is exact and the first one wins, so a fixed element is chosen before a highlighter
// attribute of the same name. Changing the row triggers LoadElement through the list's signal. An
// unknown name leaves the selection as it was.
bool TFrameHighlighterSettings::SelectElement(const QString& name) {
    for (int row = 0; row < elements_->count(); ++row)
        if (elements_->item(row)->text() == name) {
            elements_->setCurrentRow(row);
            return true;
        }
    return false;
}

QString TFrameHighlighterSettings::SelectedElement() const {
    return elements_->currentItem() ? elements_->currentItem()->text() : QString();
}

void TFrameHighlighterSettings::SelectElementAtCaret() {
    int line = 0, index = 0;
    sample_->getCursorPosition(&line, &index);
    if (SampleKind() == THighlighterKind::Pascal) {
        // These 1-based lines stand for a whole-line element, so they are tested before the token
        // style. With the caret at line index 8, line + 1 is 9 and Active Breakpoint is selected.
        // The numbers have to match the line table in Repaint.
        const std::pair<int, const char*> lines[] = {
            {3, "Hint Line"}, {9, "Active Breakpoint"}, {12, "Warning Line"}, {13, "Error Line"}};
        for (auto& [l, name] : lines)
            if (line + 1 == l) {
                SelectElement(name);
                return;
            }
    }
    long pos = sample_->positionFromLineIndex(line, index);
    int style = static_cast<int>(sample_->SendScintilla(SB::SCI_GETSTYLEAT, pos));
    // There is no character to pick at the end of the text or on a blank line, so the general
    // Editor element is chosen whatever style was read.
    if (pos >= sample_->length() || sample_->text(line).trimmed().isEmpty()) {
        SelectElement("Editor");
        return;
    }
    // The style number at the caret leads back to the attribute that paints it. Marker is not in
    // the attribute list, hence its own test when nothing is found.
    const TEditorAttribute* a = Scheme.Of(SampleKind()).AttributeOfStyle(style);
    if (!a && SampleKind() == THighlighterKind::Pascal && style == tkMarker) {
        SelectElement("Marker");
        return;
    }
    // The JavaScript of an asm block is painted by the JavaScript attributes.
    if (!a || !SelectElement(QString::fromStdString(a->DisplayName))) SelectElement("Editor");
}

void TFrameHighlighterSettings::LoadElement() {
    if (loading_) return;
    const int row = elements_->currentRow();
    if (row < 0) return;
    int32_t fg = clNone, bg = clNone, style = 0;
    // The flags hide the controls an element has no field for: Active Line has only a background,
    // Gutter Color no style, and Gutter Font no background.
    bool showFg = true, showBg = true, showStyle = true;
    switch (row) {
    case 0: fg = Scheme.Foreground; bg = Scheme.Background; style = Scheme.Style; break;
    case 1: bg = Scheme.ActiveLineColor; showFg = showStyle = false; break;
    // The two colour buttons stand for the start and end of the gutter gradient here, not for a
    // text colour and its background.
    case 2: fg = Scheme.GutterGradientStart; bg = Scheme.GutterGradientEnd; showStyle = false; break;
    case 3: fg = Scheme.GutterFontColor; style = Scheme.GutterFontStyle; showBg = false; break;
    default:
        if (TEditorAttribute* a = ElementAttribute(row)) fg = a->Foreground, bg = a->Background, style = a->Style;
    }
    // setChecked emits toggled when a box changes, and the flag stops that from reaching
    // SetElementStyle. It stays up until the last box is set.
    loading_ = true;
    auto paintButton = [](QPushButton* b, int32_t value) {
        // An unset colour is shown as the word "(none)" with the style sheet cleared, so the
        // previous element's colour does not linger on the button.
        b->setText(value == clNone ? "(none)" : QString());
        b->setStyleSheet(value == clNone ? QString() : "background: " + ColorFromValue(value).name());
    };
    paintButton(foreground_, fg);
    paintButton(background_, bg);
    foreground_->setVisible(showFg);
    background_->setVisible(showBg);
    for (QCheckBox* box : {bold_, italic_, underline_}) box->setVisible(showStyle);
    bold_->setChecked(style & fsBold);
    italic_->setChecked(style & fsItalic);
    underline_->setChecked(style & fsUnderline);
    loading_ = false;
}

// clNone - 1 leaves a colour as it is.
void TFrameHighlighterSettings::SetElementColours(int32_t foreground, int32_t background) {
    const int row = elements_->currentRow();
    // The keep value differs from clNone because clNone is itself a value a field can hold,
    // meaning no colour.
    auto set = [](int32_t& field, int32_t value) {
        if (value != clNone - 1) field = value;
    };
    switch (row) {
    case 0: set(Scheme.Foreground, foreground); set(Scheme.Background, background); break;
    case 1: set(Scheme.ActiveLineColor, background); break;
    case 2: set(Scheme.GutterGradientStart, foreground); set(Scheme.GutterGradientEnd, background); break;
    case 3: set(Scheme.GutterFontColor, foreground); break;
    default:
        if (TEditorAttribute* a = ElementAttribute(row)) set(a->Foreground, foreground), set(a->Background, background);
    }
    // Reloads the element so the buttons show the new colour, as picking one does not change the
    // selected row.
    LoadElement();
    Repaint();
}

void TFrameHighlighterSettings::SetElementStyle(int32_t style) {
    const int row = elements_->currentRow();
    // Strike-out has no check box, so its bit is carried over from the old value: strike-out with
    // bold, changed to italic only, becomes strike-out with italic. The other bits are replaced.
    // Rows 1 and 2 have no style and fall through to a null attribute, which changes nothing.
    auto keep = [style](int32_t& field) { field = (field & fsStrikeOut) | style; };
    if (row == 0) keep(Scheme.Style);
    else if (row == 3) keep(Scheme.GutterFontStyle);
    else if (TEditorAttribute* a = ElementAttribute(row)) keep(a->Style);
    Repaint();
}

// Brings the sample in line with Scheme after an edit, a load or a change of type. It needs lexer_
// to be set, so ShowSample creates the lexer before calling it.
void TFrameHighlighterSettings::Repaint() {
    Scheme.ApplyTo(*lexer_, SampleKind());
    sample_->recolor();
    sample_->setCaretLineVisible(true);
    sample_->setCaretLineBackgroundColor(ColorFromValue(Scheme.ActiveLineColor));
    sample_->setMarginsBackgroundColor(ColorFromValue(Scheme.GutterGradientEnd));
    sample_->setMarginsForegroundColor(ColorFromValue(Scheme.GutterFontColor));
    // The gutter uses the scheme's font with its own styles, so they are set on a copy and
    // Scheme.Font stays unchanged.
    QFont gutterFont = Scheme.Font;
    gutterFont.setBold(Scheme.GutterFontStyle & fsBold);
    gutterFont.setItalic(Scheme.GutterFontStyle & fsItalic);
    gutterFont.setUnderline(Scheme.GutterFontStyle & fsUnderline);
    sample_->setMarginsFont(gutterFont);
    // Old marks are removed before the early return below. Otherwise marks would pile up with each
    // repaint, and an element whose background became clNone would keep its old mark.
    for (int m = mkHintLine; m <= mkErrorLine; ++m) sample_->markerDeleteAll(m);
    long length = sample_->SendScintilla(SB::SCI_GETLENGTH);
    for (int i : {inHint, inWarning, inError}) {
        // Scintilla clears and fills ranges for the current indicator only, so each one is made
        // current first.
        sample_->SendScintilla(SB::SCI_SETINDICATORCURRENT, i);
        sample_->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, length);
    }
    if (SampleKind() != THighlighterKind::Pascal) return;
    // Whole lines and words of the Pascal sample show the message and breakpoint marks.
    const std::pair<int, const char*> lines[] = {
        {3, "Hint Line"}, {9, "Active Breakpoint"}, {12, "Warning Line"}, {13, "Error Line"}};
    int marker = mkHintLine;
    for (auto& [line, element] : lines) {
        const TEditorAttribute& a = Scheme.Sample(element);
        if (a.Background != clNone) {
            sample_->setMarkerBackgroundColor(ColorFromValue(a.Background), marker);
            sample_->markerAdd(line - 1, marker);
        }
        // Counted outside the test, so an element without a background skips its marker without
        // shifting the others: Warning Line keeps mkWarningLine even when Hint Line has no colour.
        ++marker;
    }
    const struct {
        int line, column, length, indicator;
        const char* element;
    } words[] = {{3, 5, 1, inHint, "Hint"}, {12, 3, 38, inWarning, "Warning"}, {13, 8, 1, inError, "Error"}};
    for (const auto& w : words) {
        const TEditorAttribute& a = Scheme.Sample(w.element);
        if (a.Background == clNone) continue;
        // The indicator's colour comes from the element's background, since the box is drawn
        // behind the word. Scintilla expects a number with red in the lowest byte.
        sample_->SendScintilla(SB::SCI_INDICSETFORE, w.indicator, static_cast<long>(ValueFromColor(ColorFromValue(a.Background))));
        sample_->SendScintilla(SB::SCI_SETINDICATORCURRENT, w.indicator);
        sample_->SendScintilla(SB::SCI_INDICATORFILLRANGE, sample_->positionFromLineIndex(w.line - 1, w.column - 1),
                               static_cast<long>(w.length));
    }
}

// The font is stored in Scheme, so it goes beyond the sample text: the gutter numbers take it as
// well.
void TFrameHighlighterSettings::SetSampleFont(const QFont& font) {
    Scheme.Font = font;
    Repaint();
}

// The current sample type is passed along to say which highlighter is meant when not all are
// saved.
void TFrameHighlighterSettings::SaveScheme(const std::string& fileName, bool allHighlighters) {
    Scheme.SaveToFile(fileName, allHighlighters, SampleKind());
}

bool TFrameHighlighterSettings::LoadScheme(const std::string& fileName) {
    // The controls and the sample are refreshed even when loading fails, so they show whatever
    // Scheme then holds. The selected row stays, and the result is left to the caller.
    bool loaded = Scheme.LoadFromFile(fileName, SampleKind());
    LoadElement();
    Repaint();
    return loaded;
}

} // namespace orvel
