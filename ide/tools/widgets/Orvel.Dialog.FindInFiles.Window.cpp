/*
 * The window around TFindInFiles, which does the searching and replacing. Run copies the controls
 * into logic_ and starts it; logic_ calls back through the site's functions for confirmations,
 * messages and background work, and the constructor supplies those the caller left empty. While a
 * background walk runs, window events are still handled, so running_ keeps a second run from
 * starting. The recent lists live in logic_ and the combo boxes only mirror them. Preferences are
 * read in the constructor and written in the destructor, so prefs_ has to outlive the window.
 */
#include "Orvel.Dialog.FindInFiles.Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QVBoxLayout>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Orvel.Dialog.SearchReplace.h"

namespace orvel {

namespace {

// NoInsert keeps the combo box from adding typed text by itself; its items come from the recent
// lists through SetItems.
QComboBox* MakeHistoryBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(320);
    return box;
}

QStringList ToQt(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out << QString::fromStdString(s);
    return out;
}

// Lists on their way in pass through NormalizeRecentList; ToQt hands them out unchanged.
std::vector<std::string> FromQt(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : NormalizeRecentList(list)) out.push_back(s.toStdString());
    return out;
}

// The list of the box, its typed text kept.
void SetItems(QComboBox* box, const std::vector<std::string>& list) {
    // clear() also empties the editor, so the text is saved first. Signals are blocked because
    // editTextChanged would otherwise run UpdateActions with the passing empty text.
    const QString text = box->currentText();
    box->blockSignals(true);
    box->clear();
    box->addItems(ToQt(list));
    box->setCurrentText(text);
    box->blockSignals(false);
}

std::vector<std::string> ItemsOf(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

} // namespace

TfrmFindInFiles::TfrmFindInFiles(TIDEPrefsFindInFiles& prefs, TFindInFilesSite site, IPrompt& prompt, QWidget* parent)
    : QDialog(parent), prefs_(prefs), prompt_(prompt) {
    setWindowTitle("Find in Files");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // Ties the window to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* texts = new QGridLayout();
    ComboBoxSearch = MakeHistoryBox(this);
    ComboBoxSearch->setObjectName("ComboBoxSearch");
    ComboBoxReplace = MakeHistoryBox(this);
    ComboBoxReplace->setObjectName("ComboBoxReplace");
    texts->addWidget(new QLabel("Search", this), 0, 0);
    texts->addWidget(ComboBoxSearch, 0, 1);
    texts->addWidget(new QLabel("Replace with", this), 1, 0);
    texts->addWidget(ComboBoxReplace, 1, 1);
    layout->addLayout(texts);

    auto* options = new QGroupBox("Options", this);
    auto* optionsLayout = new QVBoxLayout(options);
    CheckBoxCaseSensitive = new QCheckBox("Case-sensitive", options);
    CheckBoxWholeWords = new QCheckBox("Whole words", options);
    CheckBoxPromptReplace = new QCheckBox("Confirm replace", options);
    CheckBoxPromptReplace->setEnabled(false); // only the stored preference sets it
    CheckBoxExtendedSyntax = new QCheckBox("Extended syntax (\\n, \\t, etc.)", options);
    CheckBoxExtendedSyntax->setToolTip("When this option is active, syntax is extended with\n"
                                       "\\\\ means a single character \\\n\\r means a CR\n\\n means a LF\n"
                                       "\\t means a TAB\n\\0 means a NUL\n\\uXXXX means an explicit Unicode codepoint");
    for (QCheckBox* box : {CheckBoxCaseSensitive, CheckBoxWholeWords, CheckBoxPromptReplace, CheckBoxExtendedSyntax})
        optionsLayout->addWidget(box);
    layout->addWidget(options);

    auto* where = new QGroupBox("Where", this);
    auto* whereLayout = new QGridLayout(where);
    RadioButtonProject = new QRadioButton("Search all files in project", where);
    RadioButtonOpenFiles = new QRadioButton("Search all open files", where);
    RadioButtonDirectory = new QRadioButton("Search in specific directory", where);
    RadioButtonOpenFiles->setChecked(true);
    // The button ids are the location constants themselves, so Run can use checkedId() as the
    // location without a translation.
    where_ = new QButtonGroup(this);
    where_->addButton(RadioButtonProject, TFindInFiles::flProject);
    where_->addButton(RadioButtonOpenFiles, TFindInFiles::flOpenFiles);
    where_->addButton(RadioButtonDirectory, TFindInFiles::flDirectory);
    ComboBoxDirectory = MakeHistoryBox(where);
    ComboBoxDirectory->setObjectName("ComboBoxDirectory");
    ButtonDirectory = new QPushButton("...", where);
    ButtonDirectory->setAutoDefault(false);
    ButtonDirectory->setFixedWidth(28);
    ComboBoxFileMask = MakeHistoryBox(where);
    ComboBoxFileMask->setObjectName("ComboBoxFileMask");
    // These two masks are also the fallback: LoadPreferences reads them back from the box when no
    // stored list decodes.
    ComboBoxFileMask->addItems({"*.pas;*.kpr", "*.*"});
    ComboBoxFileMask->setCurrentText("*.pas;*.kpr");
    CheckBoxRecurseSubdirectories = new QCheckBox("Recurse Subdirectories", where);
    CheckBoxIncludeLibRTL = new QCheckBox("Include RTL / Library path", where);
    whereLayout->addWidget(RadioButtonProject, 0, 0, 1, 3);
    whereLayout->addWidget(RadioButtonOpenFiles, 1, 0, 1, 3);
    whereLayout->addWidget(RadioButtonDirectory, 2, 0, 1, 3);
    whereLayout->addWidget(new QLabel("Directory", where), 3, 0);
    whereLayout->addWidget(ComboBoxDirectory, 3, 1);
    whereLayout->addWidget(ButtonDirectory, 3, 2);
    whereLayout->addWidget(new QLabel("File mask", where), 4, 0);
    whereLayout->addWidget(ComboBoxFileMask, 4, 1, 1, 2);
    whereLayout->addWidget(CheckBoxRecurseSubdirectories, 5, 0, 1, 3);
    whereLayout->addWidget(CheckBoxIncludeLibRTL, 6, 0, 1, 3);
    layout->addWidget(where);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ButtonSearch = new QPushButton("Search", this);
    ButtonReplace = new QPushButton("Replace", this);
    ButtonExit = new QPushButton("Exit", this);
    // Enter belongs to the boxes, each running its own action.
    for (QPushButton* b : {ButtonSearch, ButtonReplace, ButtonExit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(ButtonSearch, &QPushButton::clicked, this, [this] { Search(); });
    connect(ButtonReplace, &QPushButton::clicked, this, [this] { Replace(); });
    connect(ButtonExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(ButtonDirectory, &QPushButton::clicked, this, [this] { SelectDirectory(); });
    // Enter is taken before the box's editor sees it: the combo box hands
    // keys to its editor directly (no filter sees that), and a key the
    // editor leaves comes back to the combo box, which would run it twice.
    for (QComboBox* box : {ComboBoxSearch, ComboBoxReplace}) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }
    for (QComboBox* box : {ComboBoxSearch, ComboBoxReplace})
        connect(box, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });

    // Each function is filled in only if the caller gave none. This must happen before the site is
    // moved into logic_ below.
    if (!site.Confirm)
        site.Confirm = [this](const std::string& question) {
            // A handler set on the window takes the place of the message box.
            if (OnConfirmReplace) return OnConfirmReplace(question);
            QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(question),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll, this);
            box.button(QMessageBox::YesToAll)->setText("All");
            switch (box.exec()) {
            case QMessageBox::Yes: return TReplaceAnswer::Yes;
            case QMessageBox::No: return TReplaceAnswer::No;
            case QMessageBox::YesToAll: return TReplaceAnswer::All;
            // Closing the box or pressing Escape ends up here as well and counts as Cancel.
            default: return TReplaceAnswer::Cancel;
            }
        };
    if (!site.ShowMessage)
        site.ShowMessage = [this](const std::string& text) {
            prompt_.MessageDlg({text, {}, TMsgDlgType::mtInformation, mbOK});
        };
    if (!site.RunInBackground)
        site.RunInBackground = [this](const std::function<void()>& work, const std::atomic<std::size_t>& done,
                                      std::size_t total, std::atomic<bool>& stop) {
            RunInBackground(work, done, total, stop);
        };
    // LoadPreferences and UpdateActions both use logic_, so it has to exist before they are
    // called.
    logic_ = std::make_unique<TFindInFiles>(std::move(site));
    // The decoder works on QString, so the text is converted from UTF-8 and back around it.
    logic_->Decode = [](const std::string& text) {
        return DecodeExtendedSyntax(QString::fromStdString(text)).toStdString();
    };

    LoadPreferences();
    UpdateActions();
}

// The child widgets and logic_ are still alive in the destructor's body, so their state can be
// read here.
TfrmFindInFiles::~TfrmFindInFiles() { StorePreferences(); }

// Handles Enter for the search and replace boxes, whether the key arrives at the combo box or at
// its editor. Other keys and other objects go on to QDialog.
bool TfrmFindInFiles::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool search = watched == ComboBoxSearch || watched == ComboBoxSearch->lineEdit();
        const bool replace = watched == ComboBoxReplace || watched == ComboBoxReplace->lineEdit();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (search || replace)) {
            QPushButton* action = search ? ButtonSearch : ButtonReplace;
            if (action->isEnabled()) {
                ButtonSearch->setFocus();
                search ? Search() : Replace();
            }
            // The key is consumed even when the action is disabled, so Enter does nothing then and
            // does not travel on to the editor or the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFindInFiles::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parentWidget()) {
        QRect owner = parentWidget()->window()->frameGeometry();
        // Puts the window's centre on that of the owner's frame, at each show. With the owner
        // centred at (500, 400) and a window of 300 by 200, whose own centre is (149, 99), the
        // corner goes to (351, 301).
        move(owner.center() - rect().center());
    }
    ComboBoxSearch->setFocus();
    // With the old text selected, typing replaces it.
    ComboBoxSearch->lineEdit()->selectAll();
}

// A preference that was never stored is an empty optional and leaves the check box as the
// constructor made it. The one exception is the confirmation, which is then switched on.
void TfrmFindInFiles::LoadPreferences() {
    auto set = [](QCheckBox* box, const std::optional<bool>& value) {
        if (value) box->setChecked(*value);
    };
    set(CheckBoxCaseSensitive, prefs_.CaseSensitive);
    set(CheckBoxWholeWords, prefs_.WholeWords);
    CheckBoxPromptReplace->setChecked(prefs_.ConfirmReplace.value_or(true));
    set(CheckBoxExtendedSyntax, prefs_.ExtendedSyntax);
    logic_->RecentSearch = FromQt(DecodeRecentList(prefs_.RecentSearch));
    logic_->RecentReplace = FromQt(DecodeRecentList(prefs_.RecentReplace));
    logic_->RecentDirectory = FromQt(DecodeRecentList(prefs_.RecentDirectory));
    // A mask list that does not decode (the default is a plain mask) leaves
    // the form's two masks.
    std::vector<std::string> masks = FromQt(DecodeRecentList(prefs_.RecentFileMask));
    logic_->RecentFileMask = masks.empty() ? ItemsOf(ComboBoxFileMask) : masks;
    // SetItems keeps the text of each box, so the file mask still shows the constructor's default
    // after its list is replaced.
    FillLists();
    ComboBoxSearch->setCurrentText({});
    ComboBoxReplace->setCurrentText({});
    // Only the directory box starts with a recent entry as its text, the first in the list; search
    // and replace start empty.
    if (!logic_->RecentDirectory.empty())
        ComboBoxDirectory->setCurrentText(QString::fromStdString(logic_->RecentDirectory.front()));
}

// Writes into the prefs_ object only. The search location, the recursion and the library option
// are not among the stored values, so each new window starts with the constructor's settings for
// them.
void TfrmFindInFiles::StorePreferences() {
    prefs_.CaseSensitive = CheckBoxCaseSensitive->isChecked();
    prefs_.WholeWords = CheckBoxWholeWords->isChecked();
    prefs_.ConfirmReplace = CheckBoxPromptReplace->isChecked();
    prefs_.ExtendedSyntax = CheckBoxExtendedSyntax->isChecked();
    prefs_.RecentSearch = EncodeRecentList(ToQt(logic_->RecentSearch));
    prefs_.RecentReplace = EncodeRecentList(ToQt(logic_->RecentReplace));
    prefs_.RecentDirectory = EncodeRecentList(ToQt(logic_->RecentDirectory));
    prefs_.RecentFileMask = EncodeRecentList(ToQt(logic_->RecentFileMask));
}

void TfrmFindInFiles::FillLists() {
    SetItems(ComboBoxSearch, logic_->RecentSearch);
    SetItems(ComboBoxReplace, logic_->RecentReplace);
    SetItems(ComboBoxDirectory, logic_->RecentDirectory);
    SetItems(ComboBoxFileMask, logic_->RecentFileMask);
}

// Runs on each change of the two texts and around each run. CanSearch and CanReplace judge the
// fields of logic_, so the texts are copied there before asking.
void TfrmFindInFiles::UpdateActions() {
    TFindInFiles& l = *logic_;
    l.SearchText = ComboBoxSearch->currentText().toStdString();
    l.ReplaceText = ComboBoxReplace->currentText().toStdString();
    ButtonSearch->setEnabled(!running_ && l.CanSearch());
    const bool canReplace = !running_ && l.CanReplace();
    ButtonReplace->setEnabled(canReplace);
    QPalette p = ComboBoxReplace->palette();
    // The replace box stays editable while replacing is impossible, and only its background turns
    // to the button colour. The palette goes to the combo box and to its editor, so that both
    // match.
    p.setColor(QPalette::Base, QApplication::palette().color(canReplace ? QPalette::Base : QPalette::Button));
    ComboBoxReplace->setPalette(p);
    ComboBoxReplace->lineEdit()->setPalette(p);
}

void TfrmFindInFiles::SelectDirectory() {
    std::string folder = ComboBoxDirectory->currentText().toStdString();
    // folder goes in as the starting point and comes back as the choice; on cancel the list and
    // the text stay as they were.
    if (!prompt_.SelectFolder("Select a directory", folder)) return;
    TFindInFiles::AddRecent(logic_->RecentDirectory, folder);
    SetItems(ComboBoxDirectory, logic_->RecentDirectory);
    // SetItems has just restored the old text, so the chosen folder has to be set after it.
    ComboBoxDirectory->setCurrentText(QString::fromStdString(folder));
}

void TfrmFindInFiles::Search() { Run(false); }
void TfrmFindInFiles::Replace() { Run(true); }

// Shared by both actions. It checks again what the buttons already show, because callers can reach
// it without a click on them.
void TfrmFindInFiles::Run(bool replace) {
    if (running_) return;
    TFindInFiles& l = *logic_;
    l.SearchText = ComboBoxSearch->currentText().toStdString();
    l.ReplaceText = ComboBoxReplace->currentText().toStdString();
    if (replace ? !l.CanReplace() : !l.CanSearch()) return;
    l.CaseSensitive = CheckBoxCaseSensitive->isChecked();
    l.WholeWords = CheckBoxWholeWords->isChecked();
    l.ConfirmReplace = CheckBoxPromptReplace->isChecked();
    l.ExtendedSyntax = CheckBoxExtendedSyntax->isChecked();
    l.Location = where_->checkedId();
    l.Directory = ComboBoxDirectory->currentText().toStdString();
    l.FileMask = ComboBoxFileMask->currentText().toStdString();
    l.RecurseSubdirectories = CheckBoxRecurseSubdirectories->isChecked();
    l.IncludeLibRTL = CheckBoxIncludeLibRTL->isChecked();
    // Set before the work starts, as the call below may process window events; UpdateActions then
    // shows both buttons disabled.
    running_ = true;
    UpdateActions();
    try {
        replace ? l.Replace() : l.Search();
    } catch (const std::exception& e) {
        // Catching here lets the lines below run after a failure too; otherwise running_ would
        // stay true and refuse each later run.
        prompt_.ShowError(e.what());
    }
    running_ = false;
    // The run may have changed the recent lists, so the boxes are filled again, their typed texts
    // kept.
    FillLists();
    UpdateActions();
}

// Does the work on a second thread while this one keeps the window alive, and returns only when
// the work has ended. done is read for the progress bar, and stop is the request to end early.
void TfrmFindInFiles::RunInBackground(const std::function<void()>& work, const std::atomic<std::size_t>& done,
                                      std::size_t total, std::atomic<bool>& stop) {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    // The thread uses this function's locals by reference, which holds because it is joined before
    // they go away. work must deal with its own exceptions, since one leaving a std::thread's
    // function ends the program.
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
    });
    // The window keeps painting; the progress box shows only for a long walk.
    QProgressDialog progress("Searching files...", "Cancel", 0, static_cast<int>(std::min<std::size_t>(total, INT_MAX)),
                             this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ProgressDelayMs);
    // Without these two settings the box would reset and hide itself on reaching the total, while
    // the thread may still be finishing.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Cancel only raises the flag; the loop below goes on until the thread itself reports that it
    // has finished.
    connect(&progress, &QProgressDialog::canceled, this, [&stop] { stop = true; });
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m);
            // Waits up to 30 ms, or less if the work ends sooner. The inner block gives the lock
            // back before events are handled, so the thread can set finished in the meantime.
            if (cv.wait_for(lock, std::chrono::milliseconds(30), [&] { return finished; })) break;
        }
        // Capped at the total: a count of 12 out of 10 is shown as 10.
        progress.setValue(static_cast<int>(std::min<std::size_t>(done.load(), total)));
        QApplication::processEvents(QEventLoop::AllEvents, 30);
        if (progress.wasCanceled()) stop = true;
    }
    // finished is already true here, so the join waits only for the thread's last steps. It cannot
    // be left out, as destroying a joinable std::thread ends the program.
    worker.join();
}

} // namespace orvel
