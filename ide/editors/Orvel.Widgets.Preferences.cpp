/*
 * Builds the tabbed preferences dialog and the line edit in which a key combination is pressed
 * rather than typed. The constructor creates the pages with empty controls, and
 * LoadFromPreferences then copies the shared preferences into them, so the pages must exist first.
 * OK checks the number fields, copies the controls back and saves, then writes the layout presets
 * and the keyboard shortcuts. Presets and Shortcuts hold the state of their two pages: handlers
 * change those objects and then redraw the controls from them. Ending the dialog with a result
 * other than mrOk resets the shortcuts.
 */
#include "Orvel.Widgets.Preferences.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Editors.HighlighterSettings.h"
#include "Orvel.IDE.PrefsFile.h"
#include "Orvel.IDE.Shared.h"
#include "Orvel.Widgets.Actions.h"

namespace orvel {

namespace {

// Keep 10 in this list: LoadFromPreferences falls back to that entry when the stored size is unset
// or not offered. Without it the box would have no current entry, and ChosenFont would read its
// empty text as size 0.
const int cFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32};

// The validator lets digits through and also an empty field, so that a number can be cleared and
// retyped. Bounds are not enforced here; SaveToPreferences passes them to CheckDigitsFields on OK.
QLineEdit* digitsEdit(QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

// The range 0 to 10 is the one LoadFromPreferences clamps the stored intervals to; change both
// together. The position itself is what gets stored, and UpdateIntervalText turns it into the
// label beside the slider.
QSlider* intervalSlider(QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 10);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setPageStep(1);
    return slider;
}

void setDigits(QLineEdit* edit, int32_t value) { edit->setText(QString::number(value)); }

} // namespace

// ---------------------------------------------------------------------------
// The key field

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    // Read-only keeps typed and pasted text out, so the field shows what SetHotKey puts there. Key
    // events still arrive and are turned into shortcuts by event and keyPressEvent.
    setReadOnly(true);
    setText(QString::fromStdString(ShortCutToText(0)));
}

// Sets key and text without emitting HotKeyChanged. ShowCommand relies on this: it calls here from
// the handler of that very signal, and an emit would make the two call each other without end.
void THotKeyEdit::SetHotKey(TShortCut key) {
    key_ = key;
    setText(QString::fromStdString(ShortCutToText(key)));
}

// Sees each key before the line edit does. Qt first sends ShortcutOverride to the focused widget
// and, when that is accepted, delivers the key as a KeyPress instead of firing the shortcut bound
// to it. Both event types therefore go through the same exceptions for Tab and Esc, or a key would
// be claimed in one step and refused in the other.
bool THotKeyEdit::event(QEvent* e) {
    // The window's own keys are shortcuts too while this field has the
    // focus; Tab alone still moves the focus on.
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Shift+Tab arrives as Key_Backtab with the Shift modifier, hence the second key and the
        // masked-out Shift. Ctrl+Tab fails the test, since Ctrl remains after the mask, and is
        // recorded as a shortcut.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier)
            return QLineEdit::event(e);
        // Esc alone is the dialog's, as everywhere in it.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // An ignored event is passed on to the parent widgets, where the dialog can react to
            // it. Esc together with a modifier does not come here and can be recorded.
            e->ignore();
            return false;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        // Called directly, so the line edit's own key handling gets no chance to use the key
        // first. The event counts as handled even when keyPressEvent finds only a modifier and
        // records nothing.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}

// Turns one key press into a shortcut. Pressing Ctrl+Shift+S sends three presses: the first two
// are bare modifiers and return early, and the third carries both modifiers and sets the value.
// Backspace or Delete without modifiers leaves value at 0, which clears the shortcut, while
// Ctrl+Delete is recorded like other combinations.
void THotKeyEdit::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
        key == Qt::Key_unknown)
        return;
    TShortCut value = 0;
    if (!((key == Qt::Key_Backspace || key == Qt::Key_Delete) && e->modifiers() == Qt::NoModifier))
        value = QtKeyToShortCut(e->keyCombination());
    // The field is updated before the signal goes out, because the connected handler may set it
    // again: ShowCommand writes back whatever Shortcuts holds after the change.
    SetHotKey(value);
    emit HotKeyChanged(value);
}

// ---------------------------------------------------------------------------
// The dialog

TfrmPreferences::TfrmPreferences(QWidget* owner, TPreferencesSite site)
    : TCustomDialog(owner, cClassName), Presets(*site.Prompt), Shortcuts(site.Shortcuts), site_(std::move(site)) {
    // Empty names in the site stand for the standard files, so a caller can point the dialog at
    // other ones. Use site_ from here on, as the parameter has been moved from. Its Prompt must
    // not be null, since Presets is built on the dereferenced pointer.
    if (site_.PresetsFileName.empty()) site_.PresetsFileName = TGlobalFiles::GetPresetsFileName();
    if (site_.ShortcutsFileName.empty()) site_.ShortcutsFileName = TGlobalFiles::GetKeyboardShortcutsFileName();
    // Must be settled before LoadFromPreferences, which searches this path for a compare program.
    // getenv returns null for an unset variable, and a string must not be assigned from null.
    if (site_.Path.empty())
        if (const char* path = std::getenv("PATH")) site_.Path = path;
    LabelHeadTitle->setText("Preferences");
    LabelHeadText->setText("Alter the behavior of the IDE to suit your taste and requirements");
    setFixedSize(660, 640);

    Pages = new QTabWidget(Client);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(Pages);

    TIDEPreferences& prefs = site_.Globals->Preferences();
    // The highlighter page works on its own copy of the scheme, synchronised
    // with the preferences (unset entries take the scheme's values).
    THighlighterScheme scheme;
    scheme.SyncWithPreferences(prefs.Highlighter, prefs.Editor);
    // The order of the addTab calls has to match the TPage values: pgEditor, pgHighlighter and
    // pgMisc are used as tab indexes, here and when SaveToPreferences jumps to a rejected field.
    Pages->addTab(CreateEditorPage(), "Editor");
    // Colour edits stay in the frame's Scheme until SaveToPreferences stores it, so leaving the
    // dialog without OK does not carry them into the preferences.
    Highlighter = new TFrameHighlighterSettings(scheme, Pages);
    Pages->addTab(Highlighter, "Highlighter");
    Pages->addTab(CreateKeyboardPage(), "Keyboard");
    Pages->addTab(CreateProjectPage(), "Project Management");
    Pages->addTab(CreateLayoutPage(), "Layout");
    Pages->addTab(CreateMiscPage(), "Misc");

    // Runs after all pages are created, because it writes to controls on nearly every one of them,
    // and before the first ChosenFont call, which reads the font boxes it fills.
    LoadFromPreferences();
    // Remembered for OK: without a file, the presets are written only if the user changed them.
    presetsFileExisted_ = std::filesystem::exists(site_.PresetsFileName);
    if (presetsFileExisted_) {
        Presets.Load(site_.PresetsFileName);
    } else {
        // What the preview offers without a file, so that OK never trades
        // its presets for an empty list.
        Presets.Presets.AddBuiltInPresets();
        Presets.Selected = 0;
    }
    // Taken after loading or filling in the built-in presets, so that the comparison on OK finds
    // only the user's own changes.
    loadedPresets_ = Presets.Texts();
    RefreshPresets();
    Highlighter->SetSampleFont(ChosenFont());
    Pages->setCurrentIndex(pgEditor);
    // The font can be changed on the Editor page at any time, so the sample takes it over each
    // time the Highlighter page is entered. The call above covers the time before the first
    // switch.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == pgHighlighter) Highlighter->SetSampleFont(ChosenFont());
    });

    // Adding items leaves the list without a current row. Choosing row 0 fires the handler
    // connected in CreateKeyboardPage, which selects the category and fills the command list.
    for (const std::string& caption : Shortcuts.Categories()) ListCategories->addItem(QString::fromStdString(caption));
    if (ListCategories->count() > 0) ListCategories->setCurrentRow(0);
}

TfrmPreferences::~TfrmPreferences() = default;

// Creates the controls and their layout without values; LoadFromPreferences supplies those. The
// page has no parent yet, as addTab hands it to the tab widget.
QWidget* TfrmPreferences::CreateEditorPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* editor = new QGroupBox("Editor", page);
    auto* grid = new QGridLayout(editor);
    ComboBoxCaret = new QComboBox(editor);
    // The position in this list is the stored CaretType, 0 for the vertical line up to 3 for the
    // block. Reordering the entries would change the meaning of saved preferences.
    ComboBoxCaret->addItems({"Vertical line", "Horizontal line", "Half-Block", "Block"});
    EditFontName = new QComboBox(editor);
    FillFontList();
    ComboBoxFontSize = new QComboBox(editor);
    for (int size : cFontSizes) ComboBoxFontSize->addItem(QString::number(size));
    grid->addWidget(new QLabel("Caret type:", editor), 0, 0);
    grid->addWidget(ComboBoxCaret, 0, 1);
    grid->addWidget(new QLabel("Font-name:", editor), 1, 0);
    grid->addWidget(EditFontName, 1, 1);
    grid->addWidget(new QLabel("Font-size:", editor), 2, 0);
    grid->addWidget(ComboBoxFontSize, 2, 1);

    CheckBoxAutoIndent = new QCheckBox("&Auto indent", editor);
    CheckBoxGroupUndo = new QCheckBox("&Group undo", editor);
    CheckBoxSmartTabs = new QCheckBox("S&mart tabs", editor);
    CheckBoxScrollhint = new QCheckBox("Scroll &hint", editor);
    CheckBoxScrollPastEOL = new QCheckBox("Scroll past &end of line", editor);
    CheckBoxTabIndent = new QCheckBox("&Tab indent", editor);
    CheckBoxTabsToSpaces = new QCheckBox("Tabs to &spaces", editor);
    QCheckBox* boxes[] = {CheckBoxAutoIndent,    CheckBoxGroupUndo, CheckBoxSmartTabs,   CheckBoxScrollhint,
                          CheckBoxScrollPastEOL, CheckBoxTabIndent, CheckBoxTabsToSpaces};
    // Fills four rows downwards, then starts a second column pair. Box 5, "Tab indent", goes to
    // row 3 + 5 % 4 = 4 and column 5 / 4 * 2 = 2, spanning two columns.
    for (int i = 0; i < 7; ++i) grid->addWidget(boxes[i], 3 + i % 4, i / 4 * 2, 1, 2);

    // The lengths follow the upper bounds in SaveToPreferences: 9, 99999 and 999. Raising a bound
    // there by a digit needs a longer field here.
    EditTabSize = digitsEdit(editor, 1);
    EditUndoBuffer = digitsEdit(editor, 5);
    EditRightEdge = digitsEdit(editor, 3);
    auto* numbers = new QGridLayout;
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"Tab si&ze", EditTabSize}, {"&Undo buffer", EditUndoBuffer}, {"&Right Edge", EditRightEdge}};
    int row = 0;
    for (auto [caption, edit] : fields) {
        auto* label = new QLabel(caption, editor);
        label->setBuddy(edit);
        numbers->addWidget(label, row, 0);
        numbers->addWidget(edit, row++, 1);
    }
    // Takes columns 2 and 3 beside the caret and font rows 0 to 2; the check boxes begin at row 3,
    // below both.
    grid->addLayout(numbers, 0, 2, 3, 2);
    layout->addWidget(editor);

    auto intervals = new QHBoxLayout;
    // slider and label are references to the member pointers, so each call fills in the two
    // members passed to it. The connections below need them and must follow the calls.
    auto interval = [page, intervals](const char* caption, QSlider*& slider, QLabel*& label) {
        auto* box = new QGroupBox(caption, page);
        auto* l = new QGridLayout(box);
        slider = intervalSlider(box);
        label = new QLabel(box);
        l->addWidget(new QLabel("Update interval:", box), 0, 0);
        l->addWidget(label, 0, 1, Qt::AlignRight);
        l->addWidget(slider, 1, 0, 1, 2);
        intervals->addWidget(box);
    };
    interval("So&urce scanning", TrackBarUpdateInterval, LabelUpdateInterval);
    interval("S&ymbol (mouse over) hints", TrackBarMouseInterval, LabelMouseInterval);
    connect(TrackBarUpdateInterval, &QSlider::valueChanged, this,
            [this](int p) { LabelUpdateInterval->setText(QString::fromStdString(UpdateIntervalText(p))); });
    connect(TrackBarMouseInterval, &QSlider::valueChanged, this,
            [this](int p) { LabelMouseInterval->setText(QString::fromStdString(UpdateIntervalText(p))); });
    layout->addLayout(intervals);

    auto* insight = new QGroupBox("Code &Insight", page);
    auto* il = new QGridLayout(insight);
    CheckBoxCodeSuggestions = new QCheckBox("&Code Suggestions", insight);
    CheckBoxAutoInvoke = new QCheckBox("Auto Invoke Suggestions", insight);
    CheckBoxParameterInfo = new QCheckBox("Parameter Info", insight);
    CheckBoxPairMatching = new QCheckBox("Pair Matching", insight);
    CheckBoxHighlightLine = new QCheckBox("Highlight Errors/Warnings/Hints", insight);
    QCheckBox* insightBoxes[] = {CheckBoxCodeSuggestions, CheckBoxAutoInvoke, CheckBoxParameterInfo,
                                 CheckBoxPairMatching, CheckBoxHighlightLine};
    // Three boxes to a column: box 3, "Pair Matching", lands in row 0 of column 1.
    for (int i = 0; i < 5; ++i) il->addWidget(insightBoxes[i], i % 3, i / 3);
    layout->addWidget(insight);
    layout->addStretch(1);
    return page;
}

// Offers the fixed-pitch families that are not private to the system. If there are none, the
// family of the system's fixed font is used, so the list has an entry and index 0 is valid for
// LoadFromPreferences.
void TfrmPreferences::FillFontList() {
    QStringList families;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) families << family;
    if (families.isEmpty()) families << QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    for (const QString& family : families) {
        EditFontName->addItem(family);
        QFont face(family);
        // pointSize returns -1 for a font whose size was set in pixels; 10 stands in for it. The
        // face set as FontRole shows each name in its own font.
        face.setPointSize(font().pointSize() > 0 ? font().pointSize() : 10);
        EditFontName->setItemData(EditFontName->count() - 1, face, Qt::FontRole);
    }
}

// Reads the boxes and not the preferences, so the highlighter sample follows a choice that has not
// been saved yet.
QFont TfrmPreferences::ChosenFont() const {
    return EditorFont(EditFontName->currentText().toStdString(), ComboBoxFontSize->currentText().toInt());
}

// The lists and the key field drive one another through Shortcuts: a category fills the commands,
// a command fills the key field, and a new key is handed over and read back. Each handler updates
// Shortcuts before redrawing, since the Show methods read only from there.
QWidget* TfrmPreferences::CreateKeyboardPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Keyboard shortcuts", page);
    auto* grid = new QGridLayout(group);
    ListCategories = new QListWidget(group);
    ListCommands = new QListWidget(group);
    grid->addWidget(new QLabel("Categories", group), 0, 0);
    grid->addWidget(new QLabel("Commands", group), 0, 1);
    grid->addWidget(ListCategories, 1, 0);
    grid->addWidget(ListCommands, 1, 1);
    EditShortcut = new THotKeyEdit(group);
    auto* shortcutLabel = new QLabel("Shortcut", group);
    shortcutLabel->setBuddy(EditShortcut);
    grid->addWidget(shortcutLabel, 2, 0);
    grid->addWidget(EditShortcut, 2, 1);
    LabelCommandHint = new QLabel(group);
    LabelCommandHint->setWordWrap(true);
    LabelCommandHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(LabelCommandHint, 3, 0, 1, 2);
    LabelConflict = new QLabel(group);
    LabelConflict->setStyleSheet("color: #c00000;");
    LabelConflict->hide();
    grid->addWidget(LabelConflict, 4, 0, 1, 2);
    layout->addWidget(group);

    connect(ListCategories, &QListWidget::currentRowChanged, this, [this](int row) {
        Shortcuts.SelectCategory(row);
        ShowCommands();
    });
    connect(ListCommands, &QListWidget::currentRowChanged, this, [this](int row) {
        Shortcuts.SelectCommand(row);
        ShowCommand();
    });
    // Fires for keys the user presses, not for SetHotKey. ShowCommand follows because the new key
    // may change the conflict text as well.
    connect(EditShortcut, &THotKeyEdit::HotKeyChanged, this, [this](TShortCut key) {
        Shortcuts.SetShortcut(key);
        ShowCommand();
    });
    return page;
}

void TfrmPreferences::ShowCommands() {
    // clear and addItem could otherwise report a row change and select a command in Shortcuts
    // halfway through the refill. With the signals blocked, ShowCommand has to be called
    // explicitly at the end.
    QSignalBlocker block(ListCommands);
    ListCommands->clear();
    for (const std::string& caption : Shortcuts.Commands) ListCommands->addItem(QString::fromStdString(caption));
    ShowCommand();
}

// Redraws the lower half of the page from Shortcuts alone. With no command chosen the key field is
// disabled, so no key can be recorded for nothing; the conflict line takes up space only when it
// has text.
void TfrmPreferences::ShowCommand() {
    EditShortcut->SetHotKey(Shortcuts.Shortcut());
    EditShortcut->setEnabled(Shortcuts.Chosen != nullptr);
    LabelCommandHint->setText(QString::fromStdString(Shortcuts.Hint));
    LabelConflict->setText(QString::fromStdString(Shortcuts.Conflict));
    LabelConflict->setVisible(!Shortcuts.Conflict.empty());
}

QWidget* TfrmPreferences::CreateProjectPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Project Management", page);
    auto* grid = new QGridLayout(group);
    EditDefaultProjectFolder = new QLineEdit(group);
    ButtonBrowseProjectFolder = new QPushButton("&Browse", group);
    auto* label = new QLabel("&Default project folder:", group);
    label->setBuddy(EditDefaultProjectFolder);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(EditDefaultProjectFolder, 1, 0);
    grid->addWidget(ButtonBrowseProjectFolder, 1, 1);
    CheckboxBackupExternalFiles = new QCheckBox("&Backup external files", group);
    CheckBoxSaveProjectBeforeCompiling = new QCheckBox("&Save projects before compilation", group);
    CheckBoxFlatProjectStructure = new QCheckBox("Use &flat project tree structure", group);
    CheckBoxExternalItemsByDefault = new QCheckBox("Store new forms and units in e&xternal files", group);
    int row = 2;
    for (QCheckBox* box : {CheckboxBackupExternalFiles, CheckBoxSaveProjectBeforeCompiling,
                           CheckBoxFlatProjectStructure, CheckBoxExternalItemsByDefault})
        grid->addWidget(box, row++, 0, 1, 2);
    layout->addWidget(group);
    layout->addStretch(1);
    // Browsing changes only the text field; the folder reaches the preferences on OK.
    connect(ButtonBrowseProjectFolder, &QPushButton::clicked, this, [this] { BrowseProjectFolder(); });
    return page;
}

// The list is a view of Presets: each button changes Presets and then calls RefreshPresets, which
// also brings the selection and the enabled state of the buttons up to date.
QWidget* TfrmPreferences::CreateLayoutPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Browser layout sizes", page);
    auto* row = new QHBoxLayout(group);
    ListPresets = new QListWidget(group);
    row->addWidget(ListPresets, 1);
    auto* buttons = new QVBoxLayout;
    ButtonAddPreset = new QPushButton("&Add...", group);
    ButtonEditPreset = new QPushButton("&Edit...", group);
    ButtonDeletePreset = new QPushButton("&Delete", group);
    ButtonMoveUp = new QPushButton("Move &up", group);
    ButtonMoveDown = new QPushButton("Move &down", group);
    for (QPushButton* b : {ButtonAddPreset, ButtonEditPreset, ButtonDeletePreset, ButtonMoveUp, ButtonMoveDown})
        buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addWidget(group);

    connect(ListPresets, &QListWidget::currentRowChanged, this, [this](int r) {
        Presets.Selected = r;
        RefreshPresets();
    });
    // Goes through the button because click does nothing on a disabled one, so a double click
    // obeys the same condition as the button.
    connect(ListPresets, &QListWidget::itemDoubleClicked, this, [this] { ButtonEditPreset->click(); });
    connect(ButtonAddPreset, &QPushButton::clicked, this, [this] {
        Presets.Add();
        RefreshPresets();
    });
    connect(ButtonEditPreset, &QPushButton::clicked, this, [this] {
        if (!Presets.HasSelection()) return;
        Presets.Edit();
        RefreshPresets();
    });
    connect(ButtonDeletePreset, &QPushButton::clicked, this, [this] {
        Presets.Delete();
        RefreshPresets();
    });
    connect(ButtonMoveUp, &QPushButton::clicked, this, [this] {
        Presets.MoveUp();
        RefreshPresets();
    });
    connect(ButtonMoveDown, &QPushButton::clicked, this, [this] {
        Presets.MoveDown();
        RefreshPresets();
    });
    return page;
}

// Brings list and buttons in line with Presets. Signals are blocked because setCurrentRow would
// otherwise call the row handler, which calls this method again.
void TfrmPreferences::RefreshPresets() {
    QSignalBlocker block(ListPresets);
    std::vector<std::string> texts = Presets.Texts();
    // The items are rebuilt only when their number differs; otherwise the texts are replaced in
    // place. This method also runs from the list's own row-change signal, where deleting the items
    // under it must be avoided. After deleting one of four presets the list is emptied, and each
    // of the three texts is then appended, because i equals the count at every step.
    if (ListPresets->count() != static_cast<int>(texts.size())) ListPresets->clear();
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        QString text = QString::fromStdString(texts[static_cast<size_t>(i)]);
        if (i < ListPresets->count()) ListPresets->item(i)->setText(text);
        else ListPresets->addItem(text);
    }
    // A Selected of -1 leaves the list without a current row.
    ListPresets->setCurrentRow(Presets.Selected);
    ButtonEditPreset->setEnabled(Presets.HasSelection());
    ButtonDeletePreset->setEnabled(Presets.HasSelection());
    ButtonMoveUp->setEnabled(Presets.CanMoveUp());
    ButtonMoveDown->setEnabled(Presets.CanMoveDown());
}

QWidget* TfrmPreferences::CreateMiscPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* compare = new QGroupBox("File compare", page);
    auto* cl = new QGridLayout(compare);
    // Both radio buttons share the group box as parent, which makes Qt treat them as exclusive:
    // checking one unchecks the other.
    RadioButtonInternalDiff = new QRadioButton("Use internal file compare tool", compare);
    RadioButtonExternalDiff = new QRadioButton("Use external program to compare files", compare);
    EditExternalDiff = new QLineEdit(compare);
    ButtonBrowseDiff = new QPushButton("&Browse", compare);
    cl->addWidget(RadioButtonInternalDiff, 0, 0, 1, 2);
    cl->addWidget(RadioButtonExternalDiff, 1, 0, 1, 2);
    cl->addWidget(EditExternalDiff, 2, 0);
    cl->addWidget(ButtonBrowseDiff, 2, 1);
    cl->addWidget(new QLabel("Supported macros: $1 = editor file, $2 = disk file", compare), 3, 0, 1, 2);
    layout->addWidget(compare);

    auto* quality = new QGroupBox("Code &Quality", page);
    auto* ql = new QVBoxLayout(quality);
    CheckBoxShowCompilerMetrics = new QCheckBox("Show Compiler &Metrics", quality);
    CheckBoxVevavodHints = new QCheckBox("Show StyleCop &Hints (Vevavod)", quality);
    ql->addWidget(CheckBoxShowCompilerMetrics);
    ql->addWidget(CheckBoxVevavodHints);
    layout->addWidget(quality);

    auto* server = new QGroupBox("&Server / Deployment Options", page);
    auto* sl = new QGridLayout(server);
    EditServerPort = digitsEdit(server, 5);
    auto* portLabel = new QLabel("&Port: ", server);
    portLabel->setBuddy(EditServerPort);
    CheckBoxEspruino = new QCheckBox("Show &Espruino Code Window", server);
    CheckBoxProxies = new QCheckBox("Use pro&xy", server);
    CheckBoxProxies->setToolTip("Use the system's proxy settings, might slow down loading!");
    sl->addWidget(portLabel, 0, 0);
    sl->addWidget(EditServerPort, 0, 1);
    sl->addWidget(CheckBoxEspruino, 1, 0, 1, 2);
    sl->addWidget(CheckBoxProxies, 2, 0, 1, 2);
    sl->setColumnStretch(2, 1);
    layout->addWidget(server);
    layout->addStretch(1);
    connect(ButtonBrowseDiff, &QPushButton::clicked, this, [this] { BrowseCompareProgram(); });
    return page;
}

// Fills the controls from the shared preferences. It works on the live object by reference, so the
// defaults assigned for unset editor values land there before OK is pressed.
void TfrmPreferences::LoadFromPreferences() {
    TIDEPreferences& prefs = site_.Globals->Preferences();
    TIDEPrefsEditor& e = prefs.Editor;
    // A stored value outside the list is pulled to the nearest end, so 7 shows as "Block". The
    // slider values further down are treated the same way.
    ComboBoxCaret->setCurrentIndex(std::clamp(e.CaretType, 0, 3));

    // Unset values show the page's own and are stored at once.
    if (!e.FontName) e.FontName = "Courier New";
    // MatchFixedString ignores case, so "courier new" finds "Courier New". A font that is not
    // installed shows as the first entry, and OK then stores that entry as the font name.
    int font = EditFontName->findText(QString::fromStdString(*e.FontName), Qt::MatchFixedString);
    EditFontName->setCurrentIndex(font >= 0 ? font : 0);
    // An unset size is looked up as "0", which is not in the list, so it ends at 10 just like a
    // stored 13 would.
    int size = ComboBoxFontSize->findText(QString::number(e.FontSize.value_or(0)));
    ComboBoxFontSize->setCurrentIndex(size >= 0 ? size : ComboBoxFontSize->findText("10"));

    const std::pair<std::optional<bool>*, std::pair<QCheckBox*, bool>> checks[] = {
        {&e.AutoIndent, {CheckBoxAutoIndent, true}},        {&e.GroupUndo, {CheckBoxGroupUndo, true}},
        {&e.SmartTabs, {CheckBoxSmartTabs, false}},         {&e.ScrollHint, {CheckBoxScrollhint, true}},
        {&e.ScrollPastEOL, {CheckBoxScrollPastEOL, false}}, {&e.TabIndent, {CheckBoxTabIndent, false}},
        {&e.TabsToSpaces, {CheckBoxTabsToSpaces, false}}};
    for (const auto& [value, box] : checks) {
        // Tests whether the optional holds a value, not whether it is true: a stored false stays
        // false, and only an unset entry takes the default from the table.
        if (!*value) *value = box.second;
        box.first->setChecked(**value);
    }
    if (!e.TabSize) e.TabSize = 2;
    if (!e.RightEdge) e.RightEdge = 80;
    if (!e.UndoBuffer()) e.SetUndoBuffer(1024);
    setDigits(EditTabSize, *e.TabSize);
    setDigits(EditUndoBuffer, *e.UndoBuffer());
    setDigits(EditRightEdge, *e.RightEdge);
    TrackBarUpdateInterval->setValue(std::clamp(e.UpdateInterval.Scan, 0, 10));
    TrackBarMouseInterval->setValue(std::clamp(e.UpdateInterval.Mouse, 0, 10));
    // Set by hand because valueChanged is emitted only on a change: a slider that starts at 0 and
    // is given 0 would leave its label empty.
    LabelUpdateInterval->setText(QString::fromStdString(UpdateIntervalText(TrackBarUpdateInterval->value())));
    LabelMouseInterval->setText(QString::fromStdString(UpdateIntervalText(TrackBarMouseInterval->value())));

    const TIDEPrefsCodeInsight& ci = prefs.CodeInsight;
    CheckBoxCodeSuggestions->setChecked(ci.CodeSuggestion);
    CheckBoxAutoInvoke->setChecked(ci.AutoInvokeSuggestion);
    CheckBoxParameterInfo->setChecked(ci.ParameterInfo);
    CheckBoxPairMatching->setChecked(ci.PairMatching);
    CheckBoxHighlightLine->setChecked(ci.HighlightLine);

    const TIDEPrefsIDE& ide = prefs.IDE;
    EditDefaultProjectFolder->setText(QString::fromStdString(ide.DefaultProjectFolder));
    CheckboxBackupExternalFiles->setChecked(ide.BackupExternalFiles);
    CheckBoxSaveProjectBeforeCompiling->setChecked(ide.SaveBeforeCompile);
    CheckBoxFlatProjectStructure->setChecked(ide.FlatProjectStructure);
    CheckBoxExternalItemsByDefault->setChecked(ide.ExternalItems);

    // 0 means the internal tool and other values the external one; SaveToPreferences writes back 0
    // or 1.
    RadioButtonInternalDiff->setChecked(prefs.FileCompare.DiffTool == 0);
    RadioButtonExternalDiff->setChecked(prefs.FileCompare.DiffTool != 0);
    std::string tool = prefs.FileCompare.ExternalTool;
    // The program found is only shown here and is stored with the other fields on OK.
    if (tool.empty()) tool = FindCompareProgram(site_.Path);
    EditExternalDiff->setText(QString::fromStdString(tool));
    CheckBoxShowCompilerMetrics->setChecked(ide.CompilerMetrics);
    CheckBoxVevavodHints->setChecked(ide.VevavodHints);
    setDigits(EditServerPort, prefs.Server.Port);
    CheckBoxEspruino->setChecked(ide.EspruinoWindow);
    CheckBoxProxies->setChecked(ide.UseProxy);
}

// Returns false, with the preferences untouched, when a number field is rejected, and true once
// everything has been copied and saved.
bool TfrmPreferences::SaveToPreferences() {
    // Every field is checked before anything is written: a half-written
    // document would be saved by the window's next idle pass.
    const struct {
        // The order of the rows matters: checked[0] to checked[3] are read below as tab size, undo
        // buffer, right edge and port. The last two numbers of a row are the bounds; a port of
        // 70000 fits the five-digit field, so only this check can catch it.
        QLineEdit* edit;
        TPage page;
        TDigitsField field;
    } fields[] = {
        {EditTabSize, pgEditor, {"Tab size", EditTabSize->text().toStdString(), 1, 9}},
        {EditUndoBuffer, pgEditor, {"Undo buffer", EditUndoBuffer->text().toStdString(), 0, 99999}},
        {EditRightEdge, pgEditor, {"Right edge", EditRightEdge->text().toStdString(), 0, 999}},
        {EditServerPort, pgMisc, {"Port", EditServerPort->text().toStdString(), 1, 65535}},
    };
    // Copied in row order, so the index that CheckDigitsFields returns also finds the edit and
    // page in fields. A negative result means that no field failed.
    std::vector<TDigitsField> checked;
    for (const auto& f : fields) checked.push_back(f.field);
    std::string message;
    int failed = CheckDigitsFields(checked, message);
    if (failed >= 0) {
        const auto& f = fields[failed];
        // The page is switched first so that the field is visible behind the message. Focus is set
        // after the message is closed, since the message box takes it while open.
        Pages->setCurrentIndex(f.page);
        site_.Prompt->MessageDlg({message, {}, TMsgDlgType::mtError, mbOK});
        f.edit->setFocus();
        f.edit->selectAll();
        return false;
    }

    TIDEPreferences& prefs = site_.Globals->Preferences();
    TIDEPrefsEditor& e = prefs.Editor;
    e.CaretType = ComboBoxCaret->currentIndex();
    e.FontName = EditFontName->currentText().toStdString();
    e.FontSize = ComboBoxFontSize->currentText().toInt();
    e.AutoIndent = CheckBoxAutoIndent->isChecked();
    e.GroupUndo = CheckBoxGroupUndo->isChecked();
    e.SmartTabs = CheckBoxSmartTabs->isChecked();
    e.ScrollHint = CheckBoxScrollhint->isChecked();
    e.ScrollPastEOL = CheckBoxScrollPastEOL->isChecked();
    e.TabIndent = CheckBoxTabIndent->isChecked();
    e.TabsToSpaces = CheckBoxTabsToSpaces->isChecked();
    e.TabSize = DigitsFieldValue(checked[0].Text);
    e.SetUndoBuffer(DigitsFieldValue(checked[1].Text));
    e.RightEdge = DigitsFieldValue(checked[2].Text);
    e.UpdateInterval.Scan = TrackBarUpdateInterval->value();
    e.UpdateInterval.Mouse = TrackBarMouseInterval->value();

    TIDEPrefsCodeInsight& ci = prefs.CodeInsight;
    ci.CodeSuggestion = CheckBoxCodeSuggestions->isChecked();
    ci.AutoInvokeSuggestion = CheckBoxAutoInvoke->isChecked();
    ci.ParameterInfo = CheckBoxParameterInfo->isChecked();
    ci.PairMatching = CheckBoxPairMatching->isChecked();
    ci.HighlightLine = CheckBoxHighlightLine->isChecked();

    // Takes the same two sections that the constructor synchronised the scheme with, and has to
    // come before Save to be part of what is written.
    Highlighter->Scheme.StoreInPreferences(prefs.Highlighter, prefs.Editor);

    TIDEPrefsIDE& ide = prefs.IDE;
    ide.DefaultProjectFolder = EditDefaultProjectFolder->text().toStdString();
    ide.BackupExternalFiles = CheckboxBackupExternalFiles->isChecked();
    ide.SaveBeforeCompile = CheckBoxSaveProjectBeforeCompiling->isChecked();
    ide.FlatProjectStructure = CheckBoxFlatProjectStructure->isChecked();
    ide.ExternalItems = CheckBoxExternalItemsByDefault->isChecked();

    prefs.FileCompare.DiffTool = RadioButtonInternalDiff->isChecked() ? 0 : 1;
    prefs.FileCompare.ExternalTool = EditExternalDiff->text().toStdString();
    ide.CompilerMetrics = CheckBoxShowCompilerMetrics->isChecked();
    ide.VevavodHints = CheckBoxVevavodHints->isChecked();
    prefs.Server.Port = DigitsFieldValue(checked[3].Text);
    ide.EspruinoWindow = CheckBoxEspruino->isChecked();
    ide.UseProxy = CheckBoxProxies->isChecked();

    // Comes last so that one save covers all sections. An exception thrown by it would be caught
    // and shown in ActionOKExecute.
    prefs.Save();
    return true;
}

// Writes preferences, presets and shortcuts in that order and reaches the inherited handler only
// when all of it succeeded. A rejected field or an exception returns early and leaves the dialog
// open; steps already done are not rolled back, and the next OK runs them all again.
void TfrmPreferences::ActionOKExecute() {
    try {
        if (!SaveToPreferences()) return;
        // With no file at the start and the built-in presets unchanged, none is created. An
        // existing file is rewritten on each OK.
        if (presetsFileExisted_ || Presets.Texts() != loadedPresets_) Presets.Save(site_.PresetsFileName);
        Shortcuts.Apply();
        // SaveToFile reports failure by its result, so it is turned into an exception to reach the
        // same message as the other errors. Without a shortcuts object in the site there is
        // nothing to write.
        if (site_.Shortcuts && !site_.Shortcuts->SaveToFile(site_.ShortcutsFileName))
            throw zod::Exception("The keyboard shortcuts could not be written to " + site_.ShortcutsFileName);
    } catch (const std::exception& e) {
        site_.Prompt->ShowError(e.what());
        return;
    }
    TCustomDialog::ActionOKExecute();
}

// QDialog routes accepting and rejecting through done, which makes this the one place to handle
// every ending.
void TfrmPreferences::done(int result) {
    // Cancel, Esc and the window's close button undo the shortcut edits.
    if (result != mrOk) Shortcuts.Reset();
    TCustomDialog::done(result);
}

// The current text is passed in as folder, and the choice comes back in the same variable. When
// the selection is cancelled the field keeps its text.
void TfrmPreferences::BrowseProjectFolder() {
    std::string folder = EditDefaultProjectFolder->text().toStdString();
    if (site_.Prompt->SelectFolder("Select a directory", folder)) EditDefaultProjectFolder->setText(QString::fromStdString(folder));
}

void TfrmPreferences::BrowseCompareProgram() {
    TFileDialogRequest r;
    r.Title = "Open";
    // The executable entry matches every name, so the filter does not check that the chosen file
    // can be run.
    r.Filter = "Executable file (*)|*|Any file (*.*)|*.*";
    r.MustExist = true;
    if (!site_.Prompt->PromptForFileName(r)) return;
    // Replaces the whole field, including macros typed after the former program. The path goes
    // through QuoteProgramPath because the field holds a command that may carry $1 and $2, not a
    // bare file name.
    EditExternalDiff->setText(QString::fromStdString(QuoteProgramPath(r.FileName)));
}

} // namespace orvel
