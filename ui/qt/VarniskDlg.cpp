/*
 * Builds the main window and passes traffic between its widgets and m_logic. Clicks, drops and
 * timer ticks go to the logic; the methods from FieldsToStrings down take and return standard C++
 * types and turn them into changes of the widgets or into calls of m_boxes. Controls are placed in
 * dialog units, and resizeEvent moves and stretches them from those first rectangles. Background
 * work runs on one worker thread, whose end is queued back to the window's thread and matched by a
 * generation number, so that a late notice of older work is ignored.
 */
#include "ui/qt/VarniskDlg.h"

#include "engine/Operations.h"
#include "ui/DialogTexts.h"
#include "ui/qt/DialogBoxes.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/Explorer1.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unistd.h>

using namespace morvane;

namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The window shows line feeds; the logic's texts break lines with "\r\n".
QString ForDisplay(const std::string& text) {
    // Drops the carriage returns, so "a\r\nb" is shown as "a\nb". The result is for display and
    // cannot be turned back into the original text.
    QString shown = QString::fromStdString(text);
    shown.remove(QLatin1Char('\r'));
    return shown;
}

// The local files a drag carries, folders left out.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        // Entries are judged one by one: a drag with a folder, a web address and two local files
        // yields the two files.
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir()) {
            files.append(url.toLocalFile());
        }
    }
    return files;
}

std::vector<std::string> ToStrings(const QStringList& texts) {
    std::vector<std::string> strings;
    for (const QString& text : texts) {
        strings.push_back(text.toStdString());
    }
    return strings;
}

// Of the height the window grows by, the share of the page view; the hex
// view takes the rest.
constexpr double kPageShare = 2.0 / 3.0;

} // namespace

CVarniskDlg::CVarniskDlg(CDialogBoxes& boxes, QWidget* parent) : QDialog(parent), m_boxes(boxes) {
    setWindowTitle(Text(DialogText::kCaption));
    // Set before units is built from font() below, because the pixel size of the whole template
    // follows from it.
    setFont(DialogFont());
    setAcceptDrops(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const CDialogUnits units(font());
    // With a base of 7 by 15 pixels this gives (315 * 7 + 2) / 4 = 551 by (290 * 15 + 4) / 8 = 544
    // pixels.
    m_baseSize = units.Size(315, 290);

    // Id 0 marks a control that needs no lookup, as the labels do; Control() cannot find it.
    auto place = [&](int id, QWidget* control, QRect rect) {
        control->setGeometry(rect);
        if (id != 0) {
            control->setObjectName(QStringLiteral("control%1").arg(id));
            m_controls[id] = control;
        }
        return control;
    };
    auto button = [&](int id, const char* text, QRect rect) {
        auto* pushButton = new QPushButton(Text(text), this);
        place(id, pushButton, rect);
        return pushButton;
    };
    auto label = [&](const char* text, QRect rect) {
        auto* staticText = new QLabel(Text(text), this);
        // A face wider than the one the dialog was drawn for must not clip.
        rect.setWidth(std::max(rect.width(), staticText->sizeHint().width()));
        rect.setHeight(std::max(rect.height(), staticText->sizeHint().height()));
        place(0, staticText, rect);
        return staticText;
    };

    // Template order, which is also the tab order.
    QPushButton* start = button(ControlId::kStart, DialogText::kStart, units.Rect(22, 247, 52, 16));
    QPushButton* exit = button(ControlId::kExit, DialogText::kExit, units.Rect(168, 247, 52, 16));
    m_path = new QLineEdit(this);
    place(ControlId::kPath, m_path, units.Rect(47, 14, 235, 14));
    // Drops go to the dialog, which takes the file's path, not its address.
    m_path->setAcceptDrops(false);
    QPushButton* browse =
        button(ControlId::kBrowse, DialogText::kBrowse, units.Rect(285, 13, 20, 16));
    m_operations = new QComboBox(this);
    m_operations->setEditable(false);
    place(ControlId::kOperations, m_operations, units.Rect(47, 35, 235, 14));
    label(DialogText::kInputLabel, units.Rect(15, 17, 28, 8));
    label(DialogText::kOperationLabel, units.Rect(15, 37, 28, 8));
    label(DialogText::kPageLabel, units.Rect(15, 52, 42, 8));
    QPushButton* clear = button(ControlId::kClear, DialogText::kClear, units.Rect(94, 247, 52, 16));
    m_browser = new CExplorer1(this);
    place(ControlId::kBrowser, m_browser, units.Rect(15, 66, 285, 111));
    m_browser->setFocusPolicy(Qt::StrongFocus);
    m_browser->setTabChangesFocus(true);
    QLabel* hexLabel = label(DialogText::kHexLabel, units.Rect(15, 181, 50, 8));
    m_hexView = new QPlainTextEdit(this);
    place(ControlId::kHexView, m_hexView, units.Rect(18, 194, 283, 48));
    m_hexView->setReadOnly(true);
    // Keeps a line of the dump on one row however narrow the view is, so that its columns stay
    // under each other.
    m_hexView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_hexView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Comes after setReadOnly(), which sets these flags itself and would replace them.
    m_hexView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_hexView->setUndoRedoEnabled(false);
    m_hexView->setTabChangesFocus(true);
    m_hexView->setFont(HexViewFont(font().pointSize()));
    QPushButton* about =
        button(ControlId::kAbout, DialogText::kAbout, units.Rect(240, 247, 52, 16));
    // A row of its own under the buttons, for the conversion under way.
    m_progress = new QProgressBar(this);
    place(ControlId::kProgress, m_progress, units.Rect(22, 269, 198, 12));
    // Progress is counted in thousandths, as ShowProgress gets it.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_cancel = button(ControlId::kCancel, DialogText::kCancel, units.Rect(240, 267, 52, 16));
    m_cancel->setEnabled(false);

    // The window grows from its template: the fields and views widen, the
    // views share the extra height, the buttons keep their row at the bottom,
    // spread as they are across the width.
    const double width = m_baseSize.width();
    // A control's centre as a fraction of the template's width. The exit button's is (168 + 26) /
    // 315, about 0.62, so a window 100 pixels wider moves it about 62 pixels to the right.
    auto spread = [&](QWidget* control) { return control->geometry().center().x() / width; };
    const double right = spread(about);
    for (QPushButton* pushButton : {start, clear, exit}) {
        // After the control and its base rectangle, filled in below, come the shares of the
        // window's growth that go to the left edge, the top edge, the width and the height.
        m_anchors.push_back({pushButton, {}, spread(pushButton), 1, 0, 0});
    }
    m_anchors.push_back({about, {}, right, 1, 0, 0});
    m_anchors.push_back({m_cancel, {}, right, 1, 0, 0});
    // The bar widens by the share that moves the cancel button, so the gap between them stays the
    // same.
    m_anchors.push_back({m_progress, {}, 0, 1, right, 0});
    m_anchors.push_back({m_path, {}, 0, 0, 1, 0});
    m_anchors.push_back({browse, {}, 1, 0, 0, 0});
    m_anchors.push_back({m_operations, {}, 0, 0, 1, 0});
    // For a window 300 pixels taller, the page view grows by 200, the hex view moves down by 200
    // and grows by 100, and the buttons move down by 300, so nothing overlaps.
    m_anchors.push_back({m_browser, {}, 0, 0, 1, kPageShare});
    m_anchors.push_back({hexLabel, {}, 0, kPageShare, 0, 0});
    m_anchors.push_back({m_hexView, {}, 0, kPageShare, 1, 1 - kPageShare});
    // Taken while the controls still have their template places. Recorded after a resize, the
    // rectangles would already contain growth that resizeEvent adds again.
    for (Anchor& anchor : m_anchors) {
        anchor.base = anchor.control->geometry();
    }
    // RestoreSize reads this minimum, so it is set first; the template size stands when no size
    // was remembered.
    setMinimumSize(m_baseSize);
    resize(m_baseSize);
    RestoreSize();

    QWidget* tabOrder[] = {start, exit,      m_path,    browse, m_operations,
                           clear, m_browser, m_hexView, about,  m_cancel};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    start->setDefault(true);

    connect(start, &QPushButton::clicked, this, [this] { m_logic.OnStart(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.OnCancelConversion(); });
    // Ticks ten times a second, but just between ShowBusy(true) and ShowBusy(false), which start
    // and stop the timer.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { m_logic.OnProgressTick(); });
    connect(exit, &QPushButton::clicked, this, [this] { m_logic.OnExit(); });
    connect(browse, &QPushButton::clicked, this, [this] { m_logic.OnBrowse(); });
    connect(clear, &QPushButton::clicked, this, [this] { m_logic.OnClearResults(); });
    connect(about, &QPushButton::clicked, this, [this] { m_logic.OnAbout(); });

    // The limit is set before the logic starts, and the start comes after the controls are built,
    // since the logic's calls back into this class write to them.
    m_logic.m_options.hexViewLimit = kHexViewLimit;
    m_logic.OnInitDialog();
    // The first control that takes the focus has it.
    start->setFocus();
}

CVarniskDlg::~CVarniskDlg() {
    // The conversion must not outlive the window it reports to.
    m_logic.OnCancelConversion();
    // Joining is also required by std::thread, which ends the program if it is destroyed while
    // joinable. Cancelling first keeps the wait from lasting for the whole conversion.
    WaitForBackground();
}

void CVarniskDlg::OpenFiles(const QStringList& paths) {
    m_logic.OnFilesChosen(ToStrings(paths));
}

// An alias is first resolved to the operation's text, which is what the list holds. On false the
// selection is unchanged.
bool CVarniskDlg::ChooseOperation(const QString& nameOrAlias) {
    const OperationInfo* operation = FindOperation(nameOrAlias.toStdString());
    if (operation == nullptr) {
        return false;
    }
    const int index = m_operations->findText(QString::fromUtf8(operation->text));
    if (index < 0) {
        return false;
    }
    m_operations->setCurrentIndex(index);
    return true;
}

QWidget* CVarniskDlg::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

// Null both for an unknown id and for a control that is not a button, as qobject_cast passes null
// through.
QPushButton* CVarniskDlg::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

// Escape and the window's close button end up here in QDialog. The logic decides what follows;
// EndDialog goes to done() directly, as calling reject() would just hand the request back.
void CVarniskDlg::reject() {
    m_logic.OnExit();
}

void CVarniskDlg::done(int result) {
    QSettings settings(QString::fromUtf8(kSettingsOrganization),
                       QString::fromUtf8(kSettingsApplication));
    // A maximized window stores the size it would return to, so that the next start does not open
    // a normal window as large as the screen.
    settings.setValue(QString::fromUtf8(kSizeKey),
                      isMaximized() ? normalGeometry().size() : size());
    QDialog::done(result);
}

void CVarniskDlg::RestoreSize() {
    QSettings settings(QString::fromUtf8(kSettingsOrganization),
                       QString::fromUtf8(kSettingsApplication));
    QSize size = settings.value(QString::fromUtf8(kSizeKey)).toSize();
    if (!size.isValid()) {
        return;
    }
    // A size remembered on a larger screen must still fit this one.
    if (const QScreen* shown = screen(); shown != nullptr) {
        size = size.boundedTo(shown->availableGeometry().size());
    }
    // The minimum is applied after the screen's bound and so wins: on a screen smaller than the
    // template the window keeps the template's size.
    resize(size.expandedTo(minimumSize()));
}

void CVarniskDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Growth is measured from the template, not from the previous size, so rounding errors do not
    // add up over many resizes.
    const int grownX = std::max(0, width() - m_baseSize.width());
    const int grownY = std::max(0, height() - m_baseSize.height());
    auto share = [](double part, int grown) { return static_cast<int>(std::lround(part * grown)); };
    for (const Anchor& anchor : m_anchors) {
        QRect rect = anchor.base;
        rect.translate(share(anchor.x, grownX), share(anchor.y, grownY));
        rect.setWidth(anchor.base.width() + share(anchor.width, grownX));
        rect.setHeight(anchor.base.height() + share(anchor.height, grownY));
        anchor.control->setGeometry(rect);
    }
}

void CVarniskDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Until AddAboutEntry has run there is no entry to offer, and the default handling applies.
    if (m_aboutAction == nullptr) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addSeparator();
    menu.addAction(m_aboutAction);
    menu.exec(event->globalPos());
}

void CVarniskDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_logic.Busy() && !DroppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CVarniskDlg::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedFiles(event->mimeData());
    // Asked again although dragEnterEvent did, since a conversion can start while the drag hovers
    // over the window.
    if (paths.isEmpty() || m_logic.Busy()) {
        return;
    }
    event->acceptProposedAction();
    m_logic.OnFilesChosen(ToStrings(paths));
}

void CVarniskDlg::FieldsToStrings(std::string& inputPath, std::string& hexText) {
    inputPath = m_path->text().toStdString();
    // Taken from the stored text, not from the view, whose copy has lost its carriage returns.
    hexText = m_hexText;
}

void CVarniskDlg::StringsToFields(const std::string& inputPath, const std::string& hexText) {
    const QString path = QString::fromStdString(inputPath);
    // Both fields are written only when they differ: setting the same text again would lose the
    // cursor, the selection and the view's scroll position.
    if (m_path->text() != path) {
        m_path->setText(path);
    }
    if (hexText != m_hexText) {
        m_hexText = hexText;
        m_hexView->setPlainText(ForDisplay(hexText));
    }
}

void CVarniskDlg::InsertOperation(int index, const std::string& text) {
    m_operations->insertItem(index, QString::fromStdString(text));
}

void CVarniskDlg::SelectOperation(int index) {
    m_operations->setCurrentIndex(index);
}

std::string CVarniskDlg::CurrentOperation() {
    return m_operations->currentText().toStdString();
}

void CVarniskDlg::ShowMessage(MessageKind, const std::string& text) {
    m_boxes.ShowMessage(this, ForDisplay(text));
}

int CVarniskDlg::Ask(const std::string& text, const std::vector<std::string>& answers) {
    QStringList buttons;
    for (const std::string& answer : answers) {
        buttons.append(QString::fromStdString(answer));
    }
    // The buttons keep the order of answers, so that the number returned can be used as an index
    // into it.
    return m_boxes.Ask(this, ForDisplay(text), buttons);
}

std::vector<std::string> CVarniskDlg::ChooseInputFiles() {
    return ToStrings(m_boxes.ChooseInputFiles(this));
}

std::filesystem::path CVarniskDlg::ChooseOutputFolder() {
    return m_boxes.ChooseOutputFolder(this).toStdString();
}

// Returns before the page is shown; the browser's Busy() stays true until then.
void CVarniskDlg::Navigate(const std::string& address) {
    m_browser->Navigate2(QString::fromStdString(address));
}

std::filesystem::path CVarniskDlg::CurrentFolder() {
    std::error_code error;
    // An empty path on failure, rather than an exception.
    return std::filesystem::current_path(error);
}

bool CVarniskDlg::SetCurrentFolder(const std::filesystem::path& folder) {
    // The current folder belongs to the whole process, so this also changes how relative paths
    // resolve on the worker thread. On failure it stays as it was.
    return ::chdir(folder.c_str()) == 0;
}

std::filesystem::path CVarniskDlg::CacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
}

void CVarniskDlg::RunInBackground(std::function<void()> work, std::function<void()> finished) {
    // Blocks the window's thread until earlier work has ended, and drops that work's finished
    // callback without calling it.
    WaitForBackground();
    m_finished = std::move(finished);
    // Read after the wait, which may have raised it. If work of generation 4 was waited for, the
    // new work gets 5 and the queued notice of 4 is ignored. An exception must not leave work, as
    // it would end the program.
    const std::uint64_t generation = m_generation;
    m_worker = std::thread([this, generation, work = std::move(work)] {
        work();
        // Queued: it runs on the window's thread, and not at all once the
        // window is gone (the destructor waits for this thread first).
        QMetaObject::invokeMethod(
            this, [this, generation] { BackgroundEnded(generation); }, Qt::QueuedConnection);
    });
}

void CVarniskDlg::BackgroundEnded(std::uint64_t generation) {
    // A notice is stale when its worker was already joined by WaitForBackground.
    if (generation != m_generation || !m_worker.joinable()) {
        return;
    }
    m_worker.join();
    ++m_generation;
    // Moved out before the call, with the thread already joined, because finished may itself call
    // RunInBackground, which sets m_finished and m_worker anew.
    std::function<void()> finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished) {
        finished();
    }
}

void CVarniskDlg::WaitForBackground() {
    if (m_worker.joinable()) {
        m_worker.join();
        // Makes a notice already in the event queue stale, so that BackgroundEnded does not act on
        // work that was waited for here.
        ++m_generation;
    }
    m_finished = nullptr;
}

void CVarniskDlg::ShowBusy(bool busy) {
    // The focus goes from a button that is turned off to the one turned on,
    // never on to the next in the tab order: Enter would press "退出" then.
    QWidget* const starting[] = {Control(ControlId::kStart), Control(ControlId::kBrowse),
                                 Control(ControlId::kClear)};
    // Read before anything is turned off, since Qt moves the focus on when the focused widget is
    // disabled.
    QWidget* const focused = focusWidget();
    const bool focusLeaves =
        busy ? std::find(std::begin(starting), std::end(starting), focused) != std::end(starting)
             : focused == m_cancel;
    // The order matters: the target is turned on first because a disabled widget cannot take the
    // focus, then the focus moves, and only then are the others turned off.
    if (busy) {
        m_cancel->setEnabled(true);
    } else {
        for (QWidget* control : starting) {
            control->setEnabled(true);
        }
    }
    if (focusLeaves) {
        (busy ? static_cast<QWidget*>(m_cancel) : starting[0])->setFocus();
    }
    if (busy) {
        for (QWidget* control : starting) {
            control->setEnabled(false);
        }
    } else {
        m_cancel->setEnabled(false);
    }
    // Resets the range too, as ShowProgress may have left the bar in its 0 to 0 state.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(busy);
    if (busy) {
        m_progressTimer.start();
    } else {
        m_progressTimer.stop();
    }
    // Sent last, so that receivers find the controls in their new state. RunScreenshot waits for
    // the false one.
    emit BusyChanged(busy);
}

void CVarniskDlg::ShowProgress(int permille) {
    if (permille < 0) {
        // Of a stream of unknown length: a bar that shows it is going on.
        m_progress->setRange(0, 0);
        return;
    }
    // Restores the range after an earlier negative value. A value of 1003 is shown as 1000;
    // QProgressBar ignores values outside its range, so unclamped it would leave the bar where it
    // was.
    m_progress->setRange(0, 1000);
    m_progress->setValue(std::min(permille, 1000));
}

void CVarniskDlg::AddAboutEntry(const std::string& text) {
    // The dialog owns the action, so it outlives the menus that contextMenuEvent builds for a
    // single use.
    m_aboutAction = new QAction(QString::fromStdString(text), this);
    connect(m_aboutAction, &QAction::triggered, this, [this] { m_logic.OnSysCommand(16); });
}

void CVarniskDlg::RunAboutBox() {
    m_boxes.RunAboutBox(this);
}

void CVarniskDlg::EndDialog() {
    // Goes through done(), which remembers the window's size.
    done(QDialog::Rejected);
}
