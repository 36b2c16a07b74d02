// The main dialog through the real window: its controls at start, a whole
// conversion with the messages answered by the test, the failure messages,
// clearing, browsing and dropping files, the about box, and the ways out; the
// conversion in the background with the window going on, cancelling and
// closing during one, several files waiting for the start and their summary,
// the questions before results are replaced and where a folder cannot be
// written, the command line's files and operation, the page of a text with
// lines, the remembered size, the page in the cache folder, and Qt's own
// texts in Chinese.
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "frontend/Files.h"
#include "frontend/ResultRendering.h"
#include "tests/ui/EngineTables.h"
#include "tests/ui/ShownOrder.h"
#include "ui/DialogTexts.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/DialogBoxes.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/Explorer1.h"
#include "ui/qt/VarniskApp.h"
#include "ui/qt/VarniskDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

// The entry as the list shows it, since the tests choose operations by their visible text. UTF-16
// output is easy to foretell: each ASCII letter gives itself and a zero byte.
const QString kUtf8ToUnicode = QStringLiteral("UTF8-->UNICODE-little-endian");
const QString kInvalidPath = QString::fromUtf8(Message::kInvalidPath);

// Answers the dialog's boxes as a person would, and remembers them.
class AnsweringBoxes final : public CDialogBoxes {
public:
    // Returns at once, so a conversion's end never waits in a modal loop. Owners of messages and
    // of questions go into the same list, in the order of the calls.
    void ShowMessage(QWidget* owner, const QString& text) override {
        messages.append(text);
        owners.append(owner);
    }
    // The first answer unless the test queued others.
    int Ask(QWidget* owner, const QString& text, const QStringList&) override {
        questions.append(text);
        owners.append(owner);
        // Without a queued answer the result is 0, the index of the first choice. The cancelling
        // test relies on this to agree to the replacement of the older output.
        if (answers.empty()) {
            return 0;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An empty queue gives an empty string, which is also what the real box returns when the
    // person cancels.
    QString ChooseOutputFolder(QWidget*) override {
        if (folders.empty()) {
            return {};
        }
        QString folder = folders.front();
        folders.pop_front();
        return folder;
    }
    // Each click on browse takes one list from the queue. An empty list, queued or for want of
    // another, stands for a cancelled chooser.
    QStringList ChooseInputFiles(QWidget*) override {
        if (choices.empty()) {
            return {};
        }
        QStringList choice = choices.front();
        choices.pop_front();
        return choice;
    }
    void RunAboutBox(QWidget*) override { ++aboutBoxes; }

    QStringList messages;
    QStringList questions;
    QList<QWidget*> owners;
    std::deque<QStringList> choices;
    std::deque<int> answers;
    std::deque<QString> folders;
    int aboutBoxes = 0;
};

// Runs check on the modal widget that opens next, from within its own event
// loop, then closes it.
void OnNextModal(std::function<void(QWidget*)> check) {
    // The timer can fire only once an event loop runs, which is the loop of the modal opened next,
    // so this must be called before the box is opened. The check has to close the widget itself,
    // or the call that opened it does not return.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        // A failing QVERIFY in here, or in a check, leaves only that function and not the test.
        // That is why the tests set a flag in their checks and verify it after the box has closed.
        QVERIFY(modal != nullptr);
        check(modal);
    });
}

// Writes the low byte of each UTF-16 unit first and adds no byte order mark: 中, U+4E2D, becomes 2D
// 4E. A character beyond U+FFFF is two units in a QString and so gives four bytes.
QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

// Qt Test calls init before and cleanup after each test slot, and once per row of a slot that has
// a matching _data function. So each row has its own folder, tables, boxes and dialog, and no test
// may count on what another left.
class DialogTest : public QObject {
    Q_OBJECT

private:
    // A test cannot go on without its input, so a failure ends the program. QVERIFY would not do
    // here: it returns without a value, and this function returns the path.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = m_folder->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // The marker text keeps a file that cannot be opened apart from an empty one when contents are
    // compared.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Waits until the view has shown what the last navigation asked for.
    bool ViewSettled() {
        // Asked first because a navigation already complete sends no further signal, and the wait
        // would then run out after five seconds. No events are handled between this check and the
        // making of the spy, so no signal is lost between them.
        if (!m_dialog->Browser()->Busy()) {
            return true;
        }
        QSignalSpy complete(m_dialog->Browser(), &CExplorer1::DocumentComplete);
        return complete.wait(5000);
    }

    void Choose(const QString& operation) {
        // The text must match an entry exactly, and findText gives -1 when none does. Setting that
        // index would clear the selection, so it is checked first.
        const int index = m_dialog->OperationList()->findText(operation);
        QVERIFY(index >= 0);
        m_dialog->OperationList()->setCurrentIndex(index);
    }

    // Waits until the conversion in the background, if any, has ended and
    // its messages and results are shown.
    bool Idle() {
        // The spy is made before Busy is read, so a change cannot slip by. The loop is needed
        // because the signal comes both when a run begins and when it ends, and waking up does not
        // yet mean idle. Each wait may last a minute.
        QSignalSpy changed(m_dialog.get(), &CVarniskDlg::BusyChanged);
        while (m_dialog->Logic().Busy()) {
            if (!changed.wait(60000)) {
                return false;
            }
        }
        return true;
    }

    // Types the path and presses Enter in the path field, and waits for the
    // conversion.
    void Convert(const QString& path, const QString& operation = kUtf8ToUnicode) {
        // Goes the way of a person at the keyboard: the keys go to the path field, and Enter there
        // must reach the start button. When the start is refused nothing becomes busy, and Idle
        // returns at once.
        Choose(operation);
        m_dialog->PathField()->clear();
        QTest::keyClicks(m_dialog->PathField(), path);
        QTest::keyClick(m_dialog->PathField(), Qt::Key_Return);
        QVERIFY(Idle());
    }

    void Drop(const QStringList& paths, bool accepted = true) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
        // The events go straight to the dialog, so the position is in its own coordinates, over
        // the path field.
        const QPoint at = m_dialog->PathField()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Clears the event's accepted flag first, so that the comparison below sees a decision of
        // the dialog and not a default.
        enter.ignore();
        QApplication::sendEvent(m_dialog.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // A drop follows only where the entering drag was accepted, as with a real drag. With
        // accepted false the test ends at the refusal.
        if (accepted) {
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_dialog.get(), &drop);
        }
    }

    QString MakeFifo(const QString& name) {
        const QString path = m_folder->filePath(name);
        if (::mkfifo(path.toLocal8Bit().constData(), 0600) != 0) {
            qFatal("cannot make %s", qPrintable(path));
        }
        return path;
    }

    // Hidden entries count too, so a temporary file left behind under a name with a leading dot
    // would show when two listings are compared.
    QStringList FolderEntries() const {
        return QDir(m_folder->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<EngineTables> m_tables;
    std::unique_ptr<AnsweringBoxes> m_boxes;
    std::unique_ptr<CVarniskDlg> m_dialog;

private slots:
    // Runs once before all the tests. If a check fails here, Qt Test runs none of them.
    void initTestCase() {
        // A conversion cancelled or closed closes the FIFO it reads while the
        // test still writes to it.
        std::signal(SIGPIPE, SIG_IGN);
        // As the program has them.
        QVERIFY2(InstallQtTranslations(*QCoreApplication::instance()),
                 "Qt's Chinese translations (qt6-translations-l10n) are not installed");
    }

    // The file chooser and the views' context menus speak the dialog's
    // language.
    void qtsOwnTextsAreChinese() {
        // Translate looks a text up by its context and its source text, and gives the source text
        // back when it finds no translation, so a catalogue that is not loaded shows up as
        // "&Copy".
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"),
                 QStringLiteral("查找范围："));
    }

    // A fresh start-up folder per test: the page lands there.
    void init() {
        // The dialog remembers its size between runs. Without this, a size saved by one test would
        // be the starting size of the next.
        QSettings(QString::fromUtf8(CVarniskDlg::kSettingsOrganization),
                  QString::fromUtf8(CVarniskDlg::kSettingsApplication))
            .clear();
        m_folder = std::make_unique<QTemporaryDir>();
        // Must come before the dialog is made: the folder current at that moment is the one the
        // page is written to.
        QVERIFY(QDir::setCurrent(m_folder->path()));
        // This folder also serves as the input of the test that gives a folder in place of a file.
        m_tables = std::make_unique<EngineTables>(
            m_folder->filePath(QStringLiteral("tables")).toStdString());
        m_boxes = std::make_unique<AnsweringBoxes>();
        m_dialog = std::make_unique<CVarniskDlg>(*m_boxes);
        m_dialog->show();
        // Keys and focus work only on a window that is really shown, and the first blank page has
        // to be complete before a test can watch for navigations of its own.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        QVERIFY(ViewSettled());
    }

    void cleanup() {
        // The dialog goes first because it was made with a reference to the boxes and must not
        // outlive them.
        m_dialog.reset();
        m_boxes.reset();
        m_tables.reset();
        // Leaves the temporary folder before it is removed, so that the process does not stand in
        // a folder that is gone.
        QDir::setCurrent(QDir::rootPath());
        m_folder.reset();
    }

    void startsWithSortedOperationsAndEmptyViews() {
        QComboBox* list = m_dialog->OperationList();
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown.append(list->itemText(i));
        }
        QStringList expected;
        for (const std::string& operation : CVarniskDlgLogic::SortedOperations()) {
            expected.append(QString::fromStdString(operation));
        }
        QCOMPARE(shown, expected);
        QCOMPARE(shown.size(), qsizetype(AllOperations().size()));
        // kShownOrder names only some of the operations. The others are filtered out here, and
        // what is left must stand in the same order, whatever entries lie between them in the full
        // list.
        QStringList eleven;
        for (const QString& text : shown) {
            if (std::find(kShownOrder.begin(), kShownOrder.end(), text.toStdString()) !=
                kShownOrder.end()) {
                eleven.append(text);
            }
        }
        QCOMPARE(eleven.size(), qsizetype(kShownOrder.size()));
        for (std::size_t i = 0; i < kShownOrder.size(); ++i) {
            QCOMPARE(eleven[static_cast<qsizetype>(i)], QString::fromStdString(kShownOrder[i]));
        }
        QCOMPARE(list->currentText(), QString::fromUtf8(CVarniskDlgLogic::kInitialOperation));
        QVERIFY(!list->isEditable());
        QVERIFY(m_dialog->PathField()->text().isEmpty());
        QVERIFY(m_dialog->HexView()->toPlainText().isEmpty());
        QCOMPARE(m_dialog->Browser()->LocationURL(), QStringLiteral("about:blank"));
        QVERIFY(m_dialog->Browser()->toPlainText().isEmpty());
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Varnisk"));
        QCOMPARE(QApplication::focusWidget(), m_dialog->Control(ControlId::kStart));
    }

    void hasTheControlsInTemplateAndTabOrder() {
        const std::pair<int, const char*> buttons[] = {{ControlId::kStart, DialogText::kStart},
                                                       {ControlId::kExit, DialogText::kExit},
                                                       {ControlId::kBrowse, DialogText::kBrowse},
                                                       {ControlId::kClear, DialogText::kClear},
                                                       {ControlId::kAbout, DialogText::kAbout}};
        for (const auto& [id, text] : buttons) {
            QVERIFY(m_dialog->Button(id) != nullptr);
            QCOMPARE(m_dialog->Button(id)->text(), QString::fromUtf8(text));
        }
        QVERIFY(m_dialog->Button(ControlId::kStart)->isDefault());
        QStringList labels;
        for (const QLabel* label : m_dialog->findChildren<QLabel*>()) {
            labels.append(label->text());
        }
        for (const char* text : {DialogText::kInputLabel, DialogText::kOperationLabel,
                                 DialogText::kPageLabel, DialogText::kHexLabel}) {
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
        }

        const int tabOrder[] = {ControlId::kStart,   ControlId::kExit,       ControlId::kPath,
                                ControlId::kBrowse,  ControlId::kOperations, ControlId::kClear,
                                ControlId::kBrowser, ControlId::kHexView,    ControlId::kAbout};
        // Sets the focus once and then sends Tab to whichever widget has it, so a control that
        // keeps the key for itself, as a text view may, stops the walk and fails the comparison.
        m_dialog->Control(tabOrder[0])->setFocus();
        for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), m_dialog->Control(tabOrder[i]));
        }

        QPlainTextEdit* hex = m_dialog->HexView();
        QVERIFY(hex->isReadOnly());
        QCOMPARE(hex->lineWrapMode(), QPlainTextEdit::NoWrap);
        // The columns of a dump line up: what counts is the advances of the
        // characters it is made of, whatever the face's pitch flag says (a
        // desktop with CJK fonts names a fixed font without that flag).
        QVERIFY2(AlignsHexColumns(hex->font()), qPrintable(hex->font().toString()));
        // Each byte value once, so the dump holds every pair of hex digits that can be displayed.
        std::vector<unsigned char> bytes(256);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i);
        }
        // Put in capitals because the window shows its digits so, and capitals may have other
        // widths than small letters.
        const QStringList lines = QString::fromStdString(FormatHexView(bytes.data(), bytes.size()))
                                      .toUpper()
                                      .split(QStringLiteral("\r\n"));
        const QFontMetricsF metrics(hex->font());
        const qreal column = metrics.horizontalAdvance(QLatin1Char('0'));
        for (const QString& line : lines) {
            // The width of a line must be its number of characters times the width of "0". A space
            // or a digit of another width would break this and shift the columns after it.
            QCOMPARE(metrics.horizontalAdvance(line), column * static_cast<qreal>(line.size()));
        }
        // The arrangement of the template: path above list above page above
        // hex view above the buttons, which stand in one row.
        auto top = [this](int id) { return m_dialog->Control(id)->geometry().top(); };
        QVERIFY(top(ControlId::kPath) < top(ControlId::kOperations));
        QVERIFY(top(ControlId::kOperations) < top(ControlId::kBrowser));
        QVERIFY(m_dialog->Control(ControlId::kBrowser)->geometry().bottom() <
                top(ControlId::kHexView));
        QVERIFY(m_dialog->Control(ControlId::kHexView)->geometry().bottom() <
                top(ControlId::kStart));
        for (const int id : {ControlId::kClear, ControlId::kExit, ControlId::kAbout}) {
            QCOMPARE(top(id), top(ControlId::kStart));
        }
        // The browse button is not in the row of the buttons at the bottom, so it is checked by
        // itself to lie inside the window.
        QVERIFY(m_dialog->rect().contains(m_dialog->Control(ControlId::kBrowse)->geometry()));
    }

    void convertsThroughTheWindow() {
        const QString text = QStringLiteral("中文 ASCII ÿé€龍 第二行。");
        const QString input = Write(QStringLiteral("in.txt"), text.toUtf8());

        Convert(input);

        QVERIFY(m_dialog->isVisible()); // Enter starts, it does not close
        // The message constant holds carriage returns that the shown text does not have, so they
        // are taken out before comparing. The output's name is the input's whole name with .txt
        // after it: in.txt gives in.txt.txt.
        QCOMPARE(m_boxes->messages,
                 QStringList{QString::fromUtf8(Message::kConvertedPrefix).remove(u'\r') + input +
                             QStringLiteral(".txt")});
        QCOMPARE(m_boxes->owners.constFirst(), m_dialog.get());
        const QByteArray expected = Utf16Le(text);
        QCOMPARE(Read(input + QStringLiteral(".txt")), expected);
        QVERIFY(ViewSettled());
        // The page's name is fixed, and it lands in the test's folder because that was current
        // when the dialog was made.
        QCOMPARE(m_dialog->Browser()->LocationURL(),
                 QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("result.htm"))).toString());
        QCOMPARE(m_dialog->Browser()->toPlainText(), text);
        const QString hex = m_dialog->HexView()->toPlainText();
        // The first units, low byte first: 中 is 2D 4E, 文 is 87 65, the space 20 00 and "A" 41 00.
        QVERIFY2(hex.startsWith(QStringLiteral("2D 4E 87 65 20 00 41 00")), qPrintable(hex));
        // A row shows 20 bytes, and a last row begun counts whole. The 18 characters here give 36
        // bytes, and (36 + 19) / 20 is 2 rows.
        QCOMPARE(hex.split(QLatin1Char('\n')).size(), (expected.size() + 19) / 20);
        QCOMPARE(m_dialog->PathField()->text(), input);
    }

    void failureMessagesLeaveTheViewsEmpty_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The three rows are an empty name, a name that is not there and a folder that init made.
        // Relative names are found from the current folder, which is the test's own.
        QTest::newRow("empty path") << QString() << kInvalidPath;
        QTest::newRow("missing file") << QStringLiteral("missing.txt") << kInvalidPath;
        QTest::newRow("folder") << QStringLiteral("tables") << kInvalidPath;
    }

    void failureMessagesLeaveTheViewsEmpty() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Converts a good file first, so that the views hold something and the failure that
        // follows has to empty them. Its message is cleared below, leaving only the failure's to
        // compare.
        Convert(Write(QStringLiteral("ok.txt"), "ok"));
        QVERIFY(ViewSettled());
        m_boxes->messages.clear();

        Convert(path);

        QCOMPARE(m_boxes->messages, QStringList{message});
        QVERIFY(ViewSettled());
        QCOMPARE(m_dialog->Browser()->LocationURL(), QStringLiteral("about:blank"));
        QVERIFY(m_dialog->Browser()->toPlainText().isEmpty());
        QVERIFY(m_dialog->HexView()->toPlainText().isEmpty());
        // No output may appear for a refused input. An empty path has no output name to look for,
        // so it is let through.
        QVERIFY(!QFile::exists(m_folder->filePath(path) + QStringLiteral(".txt")) ||
                path.isEmpty());
    }

    void clearingPutsBackTheBrowsedPath() {
        const QString browsed = Write(QStringLiteral("browsed.txt"), "abc");
        // Two clicks are prepared: the first chooses the file, the second gives an empty list as a
        // cancelled chooser does and must leave the path alone.
        m_boxes->choices = {{browsed}, {}};
        Choose(kUtf8ToUnicode);
        QTest::mouseClick(m_dialog->Button(ControlId::kBrowse), Qt::LeftButton);
        QCOMPARE(m_dialog->PathField()->text(), browsed);
        QTest::mouseClick(m_dialog->Button(ControlId::kBrowse), Qt::LeftButton); // cancelled
        QCOMPARE(m_dialog->PathField()->text(), browsed);
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(Idle());
        QVERIFY(ViewSettled());
        QVERIFY(!m_dialog->HexView()->toPlainText().isEmpty());

        // Only a path that was browsed or dropped is remembered. Text typed into the field is lost
        // on clearing, and the field goes back to the remembered path and not to nothing.
        m_dialog->PathField()->setText(QStringLiteral("typed but never run"));
        QTest::mouseClick(m_dialog->Button(ControlId::kClear), Qt::LeftButton);

        QCOMPARE(m_dialog->PathField()->text(), browsed);
        QVERIFY(m_dialog->HexView()->toPlainText().isEmpty());
        // The hex view is empty at once, but the page is cleared by going to a blank one, which
        // has to complete before it can be checked.
        QVERIFY(ViewSettled());
        QCOMPARE(m_dialog->Browser()->LocationURL(), QStringLiteral("about:blank"));
        QVERIFY(m_dialog->Browser()->toPlainText().isEmpty());
    }

    void droppedFileCountsAsBrowsed() {
        const QString dropped = Write(QStringLiteral("dropped.txt"), "abc");
        // A drop only fills the path field. Nothing is converted until the start button is
        // pressed, which the check for Busy confirms.
        Drop({dropped});
        QCOMPARE(m_dialog->PathField()->text(), dropped);
        QVERIFY(!m_dialog->Logic().Busy());

        m_dialog->PathField()->setText(QStringLiteral("typed"));
        QTest::mouseClick(m_dialog->Button(ControlId::kClear), Qt::LeftButton);
        QCOMPARE(m_dialog->PathField()->text(), dropped);

        // A folder is not an input; beside a file it is left out.
        Drop({m_folder->path()}, false);
        const QString other = Write(QStringLiteral("other.txt"), "x");
        // The folder stands first in the list, so the dialog has to pass over it and go on to the
        // file, not decide by the first entry alone.
        Drop({m_folder->path(), other});
        QCOMPARE(m_dialog->PathField()->text(), other);
        QVERIFY(!m_dialog->Logic().Busy());
    }

    void aboutBoxFromTheButtonAndTheContextMenu() {
        QTest::mouseClick(m_dialog->Button(ControlId::kAbout), Qt::LeftButton);
        QCOMPARE(m_boxes->aboutBoxes, 1);
        QVERIFY(m_dialog->AboutAction() != nullptr);
        QCOMPARE(m_dialog->AboutAction()->text(), QString::fromUtf8(DialogText::kAboutMenuEntry));
        // Triggered directly, so that no context menu with an event loop of its own has to be
        // opened.
        m_dialog->AboutAction()->trigger();
        QCOMPARE(m_boxes->aboutBoxes, 2);
    }

    // The real boxes, each opened once and closed from within its own loop.
    void realBoxesAreModalWithTheirTexts() {
        CModalBoxes boxes;
        bool checked = false;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->text(), QStringLiteral("<b>not markup</b>"));
            // File names and system messages may contain characters that look like markup. As
            // plain text the tags are shown as they stand.
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            QCOMPARE(box->windowTitle(), QApplication::applicationName());
            checked = true;
            // Clicking the button ends the box's event loop, and only then does ShowMessage return
            // to the test.
            box->button(QMessageBox::Ok)->click();
        });
        boxes.ShowMessage(m_dialog.get(), QStringLiteral("<b>not markup</b>"));
        QVERIFY(checked);

        // A summary taller than a screen: its first lines, all under details.
        QStringList lines;
        for (int i = 0; i < 100; ++i) {
            lines.append(QStringLiteral("第 %1 行").arg(i));
        }
        checked = false;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            // A text of n lines has n - 1 line ends, so this counts kShownLines lines. All 100
            // lines must still be found in the detailed text.
            QCOMPARE(box->text().count(QLatin1Char('\n')), CModalBoxes::kShownLines - 1);
            QVERIFY(box->text().startsWith(lines.constFirst()));
            QCOMPARE(box->detailedText(), lines.join(QLatin1Char('\n')));
            checked = true;
            box->button(QMessageBox::Ok)->click();
        });
        boxes.ShowMessage(m_dialog.get(), lines.join(QLatin1Char('\n')));
        QVERIFY(checked);

        // A question: a button for each answer; Escape gives the last.
        const QStringList answers = {QStringLiteral("替换"), QStringLiteral("总是替换"),
                                     QStringLiteral("取消")};
        // 1 presses the second answer and must return its index. -1 stands for Escape, which must
        // return 2, the index of the last of the three answers.
        for (const int pressed : {1, -1}) {
            checked = false;
            OnNextModal([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box != nullptr);
                QCOMPARE(box->text(), QStringLiteral("<i>替换吗？</i>"));
                QCOMPARE(box->textFormat(), Qt::PlainText);
                QCOMPARE(box->windowTitle(), QApplication::applicationName());
                QStringList shown;
                for (const QAbstractButton* button : box->buttons()) {
                    shown.append(button->text());
                }
                // A message box arranges its buttons by the platform's habits and not by the order
                // they were added, so both lists are sorted before comparing.
                shown.sort();
                QStringList sorted = answers;
                sorted.sort();
                QCOMPARE(shown, sorted);
                checked = true;
                if (pressed < 0) {
                    QTest::keyClick(box, Qt::Key_Escape);
                    return;
                }
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == answers[pressed]) {
                        button->click();
                    }
                }
            });
            QCOMPARE(boxes.Ask(m_dialog.get(), QStringLiteral("<i>替换吗？</i>"), answers),
                     pressed < 0 ? 2 : pressed);
            QVERIFY(checked);
        }

        // Another output folder; cancelled, none.
        const QString folder = m_folder->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(folder));
        OnNextModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files != nullptr);
            QCOMPARE(files->fileMode(), QFileDialog::Directory);
            QVERIFY(files->testOption(QFileDialog::ShowDirsOnly));
            QCOMPARE(files->windowTitle(), QString::fromUtf8(DialogText::kOutputFolderCaption));
            files->setDirectory(folder);
            // QFileDialog makes accept protected, while QDialog has it public. The call is
            // virtual, so through the base class it still runs the file dialog's own accept.
            static_cast<QDialog*>(files)->accept();
        });
        QCOMPARE(boxes.ChooseOutputFolder(m_dialog.get()), folder);
        // Rejecting is what Cancel does, and the box must turn it into an empty string. The cast
        // is the same way in as for accept.
        OnNextModal([&](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        QVERIFY(boxes.ChooseOutputFolder(m_dialog.get()).isEmpty());

        checked = false;
        OnNextModal([&](QWidget* modal) {
            auto* about = qobject_cast<CAboutDlg*>(modal);
            QVERIFY(about != nullptr);
            QCOMPARE(about->windowTitle(), QString::fromUtf8(DialogText::kAboutCaption));
            QCOMPARE(about->VersionLine()->text(), QString::fromUtf8(DialogText::kAboutVersion));
            QCOMPARE(about->OkButton()->text(), QString::fromUtf8(DialogText::kAboutOk));
            checked = true;
            // Enter must reach the OK button without the focus being set on it first. This also
            // closes the box.
            QTest::keyClick(about, Qt::Key_Return);
        });
        boxes.RunAboutBox(m_dialog.get());
        QVERIFY(checked);

        // A name without a dot must be offered and chosen.
        const QString plain = Write(QStringLiteral("README"), "x");
        OnNextModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files != nullptr);
            QCOMPARE(files->fileMode(), QFileDialog::ExistingFiles);
            QCOMPARE(files->nameFilters().size(), 1);
            // The filter itself also holds its pattern after the caption, hence startsWith here.
            // The option checked next hides that pattern, so the type box further down must show
            // the caption and nothing more.
            QVERIFY(files->nameFilters().constFirst().startsWith(
                QString::fromUtf8(DialogText::kFileFilter)));
            QVERIFY(files->testOption(QFileDialog::HideNameFilterDetails));
            // The child is found by the name Qt gives it in its own file dialog. A native dialog
            // of the desktop has no such widget, and the check after this would then fail.
            const auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types != nullptr);
            QCOMPARE(types->currentText(), QString::fromUtf8(DialogText::kFileFilter));
            // In Chinese, as the dialog is.
            const auto* buttons = files->findChild<QDialogButtonBox*>();
            QVERIFY(buttons != nullptr);
            QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
            files->setDirectory(m_folder->path());
            files->selectFile(plain);
            static_cast<QDialog*>(files)->accept();
        });
        QCOMPARE(boxes.ChooseInputFiles(m_dialog.get()), QStringList{plain});

        // Several at once.
        const QString second = Write(QStringLiteral("second"), "y");
        OnNextModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files != nullptr);
            files->setDirectory(m_folder->path());
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            // The name field takes several files as quoted names with spaces between them,
            // relative to the folder set above.
            name->setText(QStringLiteral("\"README\" \"second\""));
            static_cast<QDialog*>(files)->accept();
        });
        QStringList chosen = boxes.ChooseInputFiles(m_dialog.get());
        // Sorted because the order in which the chooser returns the files is not part of what is
        // tested.
        chosen.sort();
        QCOMPARE(chosen, (QStringList{plain, second}));

        OnNextModal([&](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        QVERIFY(boxes.ChooseInputFiles(m_dialog.get()).isEmpty());
    }

    void largeResultShowsABoundedPreview() {
        // As many letters as the hex view shows bytes. Each becomes two bytes of output, so the
        // result is twice the limit and the view has to cut it.
        const QByteArray text(static_cast<qsizetype>(CVarniskDlg::kHexViewLimit), 'a');
        const QString input = Write(QStringLiteral("large.txt"), text);

        Convert(input);
        QVERIFY(ViewSettled());

        const QString total = QString::number(text.size() * 2);
        const QString hex = m_dialog->HexView()->toPlainText();
        QVERIFY2(hex.startsWith(QString::fromUtf8(Message::kHexPreviewShown) +
                                QString::number(CVarniskDlg::kHexViewLimit) +
                                QString::fromUtf8(Message::kHexPreviewOf) + total),
                 qPrintable(hex.left(100)));
        // Each letter is shown as 61 00, two bytes, so a limit counted in bytes leaves half as
        // many letters.
        QCOMPARE(hex.count(QStringLiteral("61 00 ")), CVarniskDlg::kHexViewLimit / 2);
        QVERIFY(m_dialog->Browser()->toPlainText().startsWith(
            QString::fromUtf8(Message::kPagePreviewTotal)));
        // The files hold everything.
        QCOMPARE(Read(input + QStringLiteral(".txt")).size(), text.size() * 2);
        // The page writes "a" as the character reference &#97;, and one must be there for every
        // letter of the input: only the views are cut short, not the files.
        QVERIFY(Read(m_folder->filePath(QStringLiteral("result.htm")))
                    .contains(QByteArray("&#97;").repeated(text.size())));
    }

    void waysOutDestroyTheEngine_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("退出") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }

    void waysOutDestroyTheEngine() {
        QFETCH(int, way);
        Convert(Write(QStringLiteral("in.txt"), "x"));
        // The converter must be loaded now. Otherwise the empty slots checked at the end would
        // prove only that nothing was ever loaded.
        QVERIFY(LoadedConverters()[ConverterType::kUtf8ToUni] != nullptr);
        QSignalSpy finished(m_dialog.get(), &QDialog::finished);

        switch (way) {
        case 0:
            QTest::mouseClick(m_dialog->Button(ControlId::kExit), Qt::LeftButton);
            break;
        case 1:
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
            break;
        default:
            m_dialog->close();
        }

        // Whichever way is taken, the dialog must finish exactly once and as rejected, so that a
        // caller need not tell them apart.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(std::all_of(LoadedConverters().begin(), LoadedConverters().end(),
                            [](CConverter* slot) { return slot == nullptr; }));
    }
    // A large file: the window's own timer goes on firing while it converts,
    // the commands that would start another are off and cancel is on.
    void largeFileConvertsWhileTheWindowGoesOn() {
        QByteArray text;
        const QByteArray line = QStringLiteral("第%1行：中文与 ASCII 混合的一行文字。\n").toUtf8();
        // Eight MiB keep the conversion running long enough for the window's timer to fire in
        // between.
        for (int i = 0; text.size() < 8 * 1024 * 1024; ++i) {
            text += line;
        }
        const QString input = Write(QStringLiteral("large.txt"), text);
        Choose(kUtf8ToUnicode);
        m_dialog->PathField()->setText(input);

        int ticksWhileBusy = 0;
        bool controlsAsBusy = true;
        QTimer tick;
        // With an interval of 0 the timer fires whenever the window's event loop is free. Were the
        // conversion done on the window's own thread, no tick could find it busy.
        connect(&tick, &QTimer::timeout, this, [&] {
            if (!m_dialog->Logic().Busy()) {
                return;
            }
            ++ticksWhileBusy;
            // The flag starts true and can only fall, so it means something only together with the
            // check that there was at least one tick. Start and browse must be off and cancel on
            // at each of them.
            controlsAsBusy = controlsAsBusy && !m_dialog->Button(ControlId::kStart)->isEnabled() &&
                             !m_dialog->Button(ControlId::kBrowse)->isEnabled() &&
                             m_dialog->Button(ControlId::kCancel)->isEnabled();
        });
        tick.start(0);
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        // True straight after the click, before any event is handled: the window counts as busy
        // from the start itself.
        QVERIFY(m_dialog->Logic().Busy());
        QVERIFY(Idle());
        tick.stop();

        QVERIFY(ticksWhileBusy > 0);
        QVERIFY(controlsAsBusy);
        QVERIFY(m_dialog->Button(ControlId::kStart)->isEnabled());
        QVERIFY(!m_dialog->Button(ControlId::kCancel)->isEnabled());
        QCOMPARE(m_boxes->messages.size(), 1);
        QVERIFY(m_boxes->messages.constFirst().endsWith(input + QStringLiteral(".txt")));
        // The output is compared whole, so the text must have come through complete and in order
        // although it was converted in the background.
        QCOMPARE(Read(input + QStringLiteral(".txt")), Utf16Le(QString::fromUtf8(text)));
        QVERIFY(m_dialog->HexView()->toPlainText().startsWith(
            QString::fromUtf8(Message::kHexPreviewShown)));
        QVERIFY(ViewSettled());
    }

    // A FIFO the test fills from the window's thread, a piece per tick of its
    // timer: the conversion can only end if the window's events go on while
    // it runs. Its length is unknown, so the bar shows that work goes on.
    void conversionEndsOnlyAsTheWindowFeedsIt() {
        const QString fifo = MakeFifo(QStringLiteral("fifo"));
        QByteArray text;
        for (int i = 0; i < 200; ++i) {
            text += QStringLiteral("行%1\n").arg(i).toUtf8();
        }
        Choose(kUtf8ToUnicode);
        m_dialog->PathField()->setText(fifo);
        const QString output = m_folder->filePath(QStringLiteral("out.bin"));
        // Set directly in the options, so the output goes to this file and not to a name made from
        // the FIFO's.
        m_dialog->Logic().m_options.outputPath = output.toStdString();

        int fd = -1;
        qsizetype written = 0;
        int pieces = 0;
        bool sawUnknownLength = false;
        QTimer feed;
        connect(&feed, &QTimer::timeout, this, [&] {
            // A progress bar whose maximum is 0 has no end to show and only indicates activity. It
            // is noted in a flag at each tick, because the state is gone once the conversion has
            // ended.
            sawUnknownLength = sawUnknownLength || m_dialog->ProgressBar()->maximum() == 0;
            if (fd < 0) {
                // Opening a FIFO for writing without blocking fails until someone has it open for
                // reading. The next tick tries again, so the window's thread never waits for the
                // conversion to open its end.
                fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return;
            }
            if (written < text.size()) {
                // At most 64 bytes are offered per tick. A write may take fewer or, when the FIFO
                // is full, none; written then moves only by what was taken, and the rest is
                // offered again.
                const qsizetype piece = std::min<qsizetype>(64, text.size() - written);
                const ssize_t put =
                    ::write(fd, text.constData() + written, static_cast<std::size_t>(piece));
                if (put > 0) {
                    written += put;
                    ++pieces;
                }
            } else if (sawUnknownLength) {
                ::close(fd);
                // Closing the only writing end is what tells the conversion that the input is
                // over. It is put off until the bar has been seen, or a quick run could end before
                // the check was made.
                fd = -1;
                written = -1; // done: no more opening
                feed.stop();
            }
        });
        feed.start(1);
        m_dialog->Logic().OnStart();
        QVERIFY(Idle());
        feed.stop();
        if (fd >= 0) {
            ::close(fd);
        }

        // This value is set only where the whole text had been written and the FIFO closed, so the
        // conversion did not end before its input did.
        QCOMPARE(written, qsizetype(-1));
        // A lower bound, rounded up: the 200 lines are 1290 bytes, and (1290 + 63) / 64 is 21
        // pieces. Writes that were taken only in part make the number higher.
        QVERIFY(pieces >= (text.size() + 63) / 64);
        QVERIFY(sawUnknownLength);
        QCOMPARE(Read(output), Utf16Le(QString::fromUtf8(text)));
        QCOMPARE(m_boxes->messages.size(), 1);
        QVERIFY(ViewSettled());
        // The last line's line end makes no line of its own.
        QCOMPARE(m_dialog->Browser()->toPlainText() + QLatin1Char('\n'), QString::fromUtf8(text));
    }

    // The FIFO never ends by itself: only cancelling ends the conversion.
    void cancelLeavesNoOutputAndTheOlderOneIntact() {
        const QString fifo = MakeFifo(QStringLiteral("fifo"));
        // The FIFO's name with .txt after it, which is where the conversion would put its output,
        // so there is an older file to lose.
        const QString output = Write(QStringLiteral("fifo.txt"), "older output");
        Write(QStringLiteral("result.htm"), "older page");
        // Taken after the FIFO and the older files are there, so that any entry added later is
        // something the cancelled run left.
        const QStringList before = FolderEntries();
        Choose(kUtf8ToUnicode);
        m_dialog->PathField()->setText(fifo);

        int fd = -1;
        qint64 fed = 0;
        bool cancelled = false;
        QTimer feed;
        connect(&feed, &QTimer::timeout, this, [&] {
            if (fd < 0) {
                // Fails until the conversion has opened the FIFO for reading, so ticks before that
                // only try again.
                fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return;
            }
            const QByteArray piece(4096, 'a');
            const ssize_t put =
                ::write(fd, piece.constData(), static_cast<std::size_t>(piece.size()));
            fed += put > 0 ? put : 0;
            // 64 KiB is what a pipe on Linux holds by default, so more than that taken means that
            // the conversion has already read some of it. The flag keeps the button from being
            // clicked again on later ticks.
            if (!cancelled && fed > 64 * 1024) {
                cancelled = true;
                QTest::mouseClick(m_dialog->Button(ControlId::kCancel), Qt::LeftButton);
            }
        });
        feed.start(1);
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(Idle());
        feed.stop();
        if (fd >= 0) {
            ::close(fd);
        }

        QVERIFY(cancelled);
        // Asked before the older output would be replaced, and told after.
        QCOMPARE(m_boxes->questions.size(), 1);
        QVERIFY(m_boxes->questions.constFirst().contains(output));
        QCOMPARE(m_boxes->messages,
                 QStringList{QString::fromUtf8(Message::kCancelledKept).remove(u'\r') + output});
        // Both older files must hold their former contents, so the new ones cannot have been
        // written over them as the conversion went on.
        QCOMPARE(Read(output), QByteArray("older output"));
        QCOMPARE(Read(m_folder->filePath(QStringLiteral("result.htm"))), QByteArray("older page"));
        QCOMPARE(FolderEntries(), before); // nothing half written left behind
        QVERIFY(m_dialog->HexView()->toPlainText().isEmpty());
        QVERIFY(m_dialog->Button(ControlId::kStart)->isEnabled());
    }

    // Closing waits for the conversion, so the FIFO is fed from a thread.
    void closingDuringAConversionCancelsIt_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("close box") << false;
        QTest::newRow("window destroyed") << true;
    }

    void closingDuringAConversionCancelsIt() {
        QFETCH(bool, destroyed);
        const QString fifo = MakeFifo(QStringLiteral("fifo"));
        const QString output = m_folder->filePath(QStringLiteral("fifo.txt"));
        const QStringList before = FolderEntries();
        // Shared by the writer thread and the test's thread, hence atomic: one counts what was
        // written, the other asks the writer to end.
        std::atomic<qint64> fed{0};
        std::atomic<bool> stop{false};
        const QByteArray fifoName = fifo.toLocal8Bit();
        std::thread writer([&fed, &stop, fifoName] {
            if (stop) {
                return;
            }
            // Without O_NONBLOCK this waits until the conversion opens the FIFO for reading, so
            // the writer cannot run ahead of it.
            const int fd = ::open(fifoName.constData(), O_WRONLY | O_CLOEXEC);
            const QByteArray piece(4096, 'b');
            // A write waits while the FIFO is full. Once the conversion closes its end, the write
            // fails instead of killing the process, because SIGPIPE is ignored, and the loop ends.
            while (fd >= 0 && !stop &&
                   ::write(fd, piece.constData(), static_cast<std::size_t>(piece.size())) > 0) {
                fed += piece.size();
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
        // Should a check fail first, the writer must still end: a reader that
        // comes and goes releases it from waiting for one.
        const std::unique_ptr<void, std::function<void(void*)>> endWriter(
            &writer, [&stop, &writer, fifoName](void*) {
                if (writer.joinable()) {
                    stop = true;
                    // Opening for reading without blocking succeeds even when there is no writer,
                    // and lets a writer that waits in open go on. The stop flag is set before
                    // this, so the writer then ends without writing.
                    const int fd = ::open(fifoName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    writer.join();
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
            });
        Choose(kUtf8ToUnicode);
        m_dialog->PathField()->setText(fifo);
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        // Four times what a pipe holds by default on Linux, so the conversion is certainly reading
        // when the window is closed.
        QTRY_VERIFY_WITH_TIMEOUT(fed > 256 * 1024, 30000);
        QSignalSpy finished(m_dialog.get(), &QDialog::finished);

        if (destroyed) {
            // Destroys the window without closing it first, so ending the conversion must not
            // depend on the close event.
            m_dialog.reset();
        } else {
            m_dialog->close();
        }
        writer.join(); // ends as the conversion closes the FIFO

        // With the dialog destroyed there is no logic left to ask, so these checks are for the
        // closed window only. The ones after them hold for both ways.
        if (!destroyed) {
            QCOMPARE(finished.size(), 1);
            QVERIFY(!m_dialog->Logic().Busy());
            QVERIFY(std::all_of(LoadedConverters().begin(), LoadedConverters().end(),
                                [](CConverter* slot) { return slot == nullptr; }));
        }
        QVERIFY(m_boxes->messages.isEmpty());
        QVERIFY(!QFile::exists(output));
        QCOMPARE(FolderEntries(), before);
    }

    void severalDroppedFilesWaitAndConvertOneAfterAnother() {
        const QStringList texts = {QStringLiteral("一\n"), QStringLiteral("第二个\n文件"),
                                   QStringLiteral("最后一个文件\n  第二行\n")};
        QStringList inputs;
        for (int i = 0; i < texts.size(); ++i) {
            inputs.append(Write(QStringLiteral("in%1.txt").arg(i), texts[i].toUtf8()));
        }
        Choose(kUtf8ToUnicode);
        QSignalSpy busy(m_dialog.get(), &CVarniskDlg::BusyChanged);

        Drop(inputs);
        QVERIFY(!m_dialog->Logic().Busy());
        // Several paths share the one field, each in double quotes with a space between them. A
        // single path is shown without quotes.
        QCOMPARE(m_dialog->PathField()->text(),
                 QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(inputs[0], inputs[1], inputs[2]));
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(m_dialog->Logic().Busy());
        // No second batch while one runs.
        Drop({inputs.constFirst()}, false);
        QVERIFY(Idle());

        QCOMPARE(busy.size(), 2); // once busy, once idle: one run for all
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(Read(inputs[i] + QStringLiteral(".txt")), Utf16Le(texts[i]));
        }
        // The join puts the result and a line end between the paths, so after each path but the
        // last, whose result is added after it.
        QCOMPARE(m_boxes->messages,
                 QStringList{QStringLiteral("编码转换完成：共 3 个文件，成功 3 个，失败 0 个。\n"
                                            "输出文件在输入文件旁，文件名后加 .txt。\n") +
                             inputs.join(QStringLiteral("：已转换\n")) +
                             QStringLiteral("：已转换")});
        // After the run the field and both views belong to the last file, though all three were
        // converted.
        QCOMPARE(m_dialog->PathField()->text(), inputs.constLast());
        QVERIFY(ViewSettled());
        // The page makes no line of the final line end, so that one character is taken off the
        // expected text.
        QCOMPARE(m_dialog->Browser()->toPlainText(), texts.constLast().chopped(1));
        // The last file begins with 最后, U+6700 and U+540E, written low byte first.
        QVERIFY(m_dialog->HexView()->toPlainText().startsWith(QStringLiteral("00 67 0E 54")));
    }

    // One line per file, with its substitutes; the headline says there are
    // some, the failed file says why.
    void batchSummaryHasALinePerFileWithItsSubstitutes() {
        const QString good = Write(QStringLiteral("good.txt"), "A");
        // Three bytes that cannot stand in UTF-8 here follow two good letters. So three faults are
        // reported, the first at offset 2, and each byte becomes one U+FFFD in the output.
        const QString bad = Write(QStringLiteral("bad.txt"), "ab\xFF\xFE\xC0");
        // Only named, never written, so this file fails while the two before it are converted.
        const QString gone = m_folder->filePath(QStringLiteral("gone.txt"));
        m_boxes->choices = {{good, bad, gone}};
        Choose(kUtf8ToUnicode);
        QTest::mouseClick(m_dialog->Button(ControlId::kBrowse), Qt::LeftButton);
        QVERIFY(!m_dialog->Logic().Busy());
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(Idle());

        QCOMPARE(m_boxes->messages,
                 QStringList{QStringLiteral("转换完成，但有替换字符：共 3 个文件，成功 2 个（其中 "
                                            "1 个有替换字符），失败 1 个。\n"
                                            "输出文件在输入文件旁，文件名后加 .txt。\n") +
                             good + QStringLiteral("：已转换\n") + bad +
                             QStringLiteral("：已转换，输入中有 3 处无效字节序列（首处偏移 "
                                            "2），已替换为替代字符。\n") +
                             gone + QStringLiteral("：失败，") + kInvalidPath});
        QCOMPARE(Read(good + QStringLiteral(".txt")), QByteArray("A\0", 2));
        QCOMPARE(Read(bad + QStringLiteral(".txt")),
                 Utf16Le(QStringLiteral("ab\uFFFD\uFFFD\uFFFD")));
        QVERIFY(ViewSettled());
    }

    // Asked once for the run, listing what exists; kept, nothing is
    // converted; replaced, everything is.
    void replacingExistingResultsIsAskedBothWays() {
        const QString a = Write(QStringLiteral("a.txt"), "A");
        const QString b = Write(QStringLiteral("b.txt"), "B");
        Write(QStringLiteral("a.txt.txt"), "older a");
        Write(QStringLiteral("b.txt.txt"), "older b");
        Choose(kUtf8ToUnicode);
        const QString question = QStringLiteral("以下输出文件已存在，转换会替换它们：\n%1.txt\n"
                                                "%2.txt\n要替换吗？")
                                     .arg(a, b);

        m_dialog->OpenFiles({a, b});
        // Queued before the click, because the question is asked while the click is being handled.
        m_boxes->answers = {Answer::kKeepExisting};
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QCOMPARE(m_boxes->questions, QStringList{question});
        // Refusing ends the matter within the click: nothing runs, no message follows, and both
        // older files stay as they were.
        QVERIFY(!m_dialog->Logic().Busy());
        QVERIFY(m_boxes->messages.isEmpty());
        QCOMPARE(Read(a + QStringLiteral(".txt")), QByteArray("older a"));
        QCOMPARE(Read(b + QStringLiteral(".txt")), QByteArray("older b"));

        // The paths are still in the field, so a second click starts the same run. The question
        // comes again in the same words: the earlier refusal was not remembered.
        m_boxes->answers = {Answer::kReplace};
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(Idle());
        QCOMPARE(m_boxes->questions, (QStringList{question, question}));
        QCOMPARE(Read(a + QStringLiteral(".txt")), QByteArray("A\0", 2));
        QCOMPARE(Read(b + QStringLiteral(".txt")), QByteArray("B\0", 2));
        QCOMPARE(m_boxes->messages.size(), 1);
        // The first owner recorded is that of the first question, which must belong to the dialog.
        QCOMPARE(m_boxes->owners.constFirst(), m_dialog.get());
    }

    // Root may write any folder: it runs the conversion as nobody, for whom
    // the folder is closed as for any user. The system's reason is in the
    // desktop's language.
    void unwritableFolderIsNamedWithTheOfferOfAnother() {
        const QString closed = m_folder->filePath(QStringLiteral("closed"));
        const QString chosen = m_folder->filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkdir(closed));
        QVERIFY(QDir().mkdir(chosen));
        const QString input = Write(QStringLiteral("closed/in.txt"), "A");
        // A temporary folder is open to its owner only. Another user has to be able to pass
        // through it to reach the two folders inside, one of which anybody may write and the other
        // nobody.
        QVERIFY(::chmod(m_folder->path().toLocal8Bit().constData(), 0755) == 0);
        QVERIFY(::chmod(chosen.toLocal8Bit().constData(), 0777) == 0);
        QVERIFY(::chmod(closed.toLocal8Bit().constData(), 0555) == 0);
        // The page would meet the same closed doors; it is not what is tried.
        m_dialog->Logic().m_options.writePage = false;
        Choose(kUtf8ToUnicode);
        m_dialog->PathField()->setText(input);
        // Only the effective user is changed below. The real user stays root, which is what allows
        // the change back.
        const bool root = ::geteuid() == 0;
        // Runs at the end of the test by whichever path it is left. The user is put back first,
        // since another user may not change the mode of root's folder. The mode follows, so that
        // the folder can be emptied and removed.
        const std::unique_ptr<void, std::function<void(void*)>> restore(
            this, [root, closed](void*) {
                if (root) {
                    QVERIFY(::seteuid(0) == 0);
                }
                ::chmod(closed.toLocal8Bit().constData(), 0755);
            });
        if (root) {
            QVERIFY(::seteuid(65534) == 0);
        }

        m_boxes->answers = {Answer::kGiveUp};
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        // The expected reason is made by the same function from EACCES, so the comparison holds in
        // whatever language the system gives its messages.
        QCOMPARE(m_boxes->questions,
                 QStringList{QStringLiteral("无法在以下文件夹中写入输出文件：\n%1：%2\n"
                                            "要为这次转换另选输出文件夹吗？")
                                 .arg(closed, QString::fromStdString(SystemReason(EACCES)))});
        QVERIFY(!m_dialog->Logic().Busy());
        QVERIFY(m_boxes->messages.isEmpty());

        // Two answers are needed now: one to the question and one to the folder chooser that it
        // opens.
        m_boxes->answers = {Answer::kChooseFolder};
        m_boxes->folders = {chosen};
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(Idle());
        // The output keeps the input's name with .txt added and changes only its folder.
        const QString output = chosen + QStringLiteral("/in.txt.txt");
        QCOMPARE(m_boxes->messages,
                 QStringList{QString::fromUtf8(Message::kConvertedPrefix).remove(u'\r') + output});
        QCOMPARE(Read(output), QByteArray("A\0", 2));
        // The closed folder must still hold the input and nothing else, not even a file begun and
        // given up.
        QCOMPARE(QDir(closed).entryList(QDir::Files), QStringList{QStringLiteral("in.txt")});
    }

    // The page shows the text as its file holds it.
    void pageOfAMultiLineTextKeepsItsLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines") << QStringLiteral("第一行\n第二行\n\n第四行")
                               << QStringLiteral("第一行\n第二行\n\n第四行");
        QTest::newRow("spaces and tabs")
            << QStringLiteral("  缩进\t制表  两个空格") << QStringLiteral("  缩进\t制表  两个空格");
        // Each pair of carriage return and line feed is one line end on the page, and the last one
        // opens no empty line after it.
        QTest::newRow("CRLF") << QStringLiteral("甲\r\n乙\r\n") << QStringLiteral("甲\n乙");
        QTest::newRow("first line empty")
            << QStringLiteral("\n\n第三行") << QStringLiteral("\n\n第三行");
    }

    void pageOfAMultiLineTextKeepsItsLines() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Convert(Write(QStringLiteral("lines.txt"), text.toUtf8()));
        QVERIFY(ViewSettled());
        QCOMPARE(m_dialog->Browser()->toPlainText(), shown);
    }

    // The last two columns are help and error. Where error is true the other columns are not
    // compared and only fill the row.
    void argumentsOfTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("error");
        const QString op = QStringLiteral("GB-->BIG5");
        QTest::newRow("none") << QStringList{} << QStringList{} << QString() << QString() << false
                              << false;
        QTest::newRow("one file") << QStringList{"a.txt"} << QStringList{"a.txt"} << QString()
                                  << QString() << false << false;
        QTest::newRow("files from a launcher")
            << QStringList{"/x/a b.txt", "/x/中.txt"} << QStringList{"/x/a b.txt", "/x/中.txt"}
            << QString() << QString() << false << false;
        QTest::newRow("operation") << QStringList{"--operation", op, "a"} << QStringList{"a"} << op
                                   << QString() << false << false;
        // The parser gives the operation's full text even when the alias was typed, so what uses
        // the result sees one form only.
        QTest::newRow("operation by alias")
            << QStringList{"--operation", "gb2big5", "a"} << QStringList{"a"} << op << QString()
            << false << false;
        QTest::newRow("screenshot")
            << QStringList{"--screenshot", "s.png", "a", "b"} << QStringList{"a", "b"} << QString()
            << QStringLiteral("s.png") << false << false;
        // A single dash counts as a file. After "--" even "--help" is a file's name, and help
        // stays false.
        QTest::newRow("dash is standard input, -- ends options")
            << QStringList{"-", "--", "--help"} << QStringList{"-", "--help"} << QString()
            << QString() << false << false;
        QTest::newRow("help") << QStringList{"a", "-h"} << QStringList{"a"} << QString()
                              << QString() << true << false;
        // Two of these options take the next argument as their value and "-reverse" takes none. If
        // the parser confused them, "offscreen" or "Fusion" would be left among the files, or "a"
        // would be lost.
        QTest::newRow("Qt's options are Qt's")
            << QStringList{"-platform", "offscreen", "--style", "Fusion", "-reverse", "a"}
            << QStringList{"a"} << QString() << QString() << false << false;
        QTest::newRow("unknown option") << QStringList{"--fast", "a"} << QStringList{} << QString()
                                        << QString() << false << true;
        QTest::newRow("unknown operation")
            << QStringList{"--operation", "nonsense", "a"} << QStringList{} << QString()
            << QString() << false << true;
        QTest::newRow("operation without value") << QStringList{"--operation"} << QStringList{}
                                                 << QString() << QString() << false << true;
        // A screenshot needs a file to convert, so the option by itself is an error although its
        // value is there.
        QTest::newRow("screenshot without input")
            << QStringList{"--screenshot", "s.png"} << QStringList{} << QString()
            << QStringLiteral("s.png") << false << true;
    }

    void argumentsOfTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        QFETCH(QString, operation);
        QFETCH(QString, screenshot);
        QFETCH(bool, help);
        QFETCH(bool, error);
        const GuiArguments parsed = ParseGuiArguments(arguments);
        QCOMPARE(!parsed.error.isEmpty(), error);
        // After an error only the fact that there is one is checked.
        if (!error) {
            QCOMPARE(parsed.files, files);
            QCOMPARE(parsed.operation, operation);
            QCOMPARE(parsed.screenshot, screenshot);
            QCOMPARE(parsed.help, help);
        }
    }

    // They fill the dialog and wait for the start, one or several.
    void filesOfTheCommandLineWaitForStart() {
        const QString one = Write(QStringLiteral("one.txt"), "1");
        // A single file fills the field as it is, without quotes, and starts nothing, so its
        // output must not exist yet.
        m_dialog->OpenFiles({one});
        QCOMPARE(m_dialog->PathField()->text(), one);
        QVERIFY(!m_dialog->Logic().Busy());
        QVERIFY(!QFile::exists(one + QStringLiteral(".txt")));

        const QString two = Write(QStringLiteral("two.txt"), "2");
        Choose(kUtf8ToUnicode);
        m_dialog->OpenFiles({one, two});
        QCOMPARE(m_dialog->PathField()->text(), QStringLiteral("\"%1\" \"%2\"").arg(one, two));
        QVERIFY(!m_dialog->Logic().Busy());
        QVERIFY(!QFile::exists(one + QStringLiteral(".txt")));
        QVERIFY(!QFile::exists(two + QStringLiteral(".txt")));
        QVERIFY(m_boxes->messages.isEmpty());

        // Enter in the field starts the whole batch, just as the start button does.
        QTest::keyClick(m_dialog->PathField(), Qt::Key_Return);
        QVERIFY(m_dialog->Logic().Busy());
        QVERIFY(Idle());
        QCOMPARE(Read(one + QStringLiteral(".txt")), QByteArray("1\0", 2));
        QCOMPARE(Read(two + QStringLiteral(".txt")), QByteArray("2\0", 2));
        QCOMPARE(m_boxes->messages.size(), 1);
        // Two files make a batch, so the one message is the summary with its totals and not the
        // message for a single file.
        QVERIFY(m_boxes->messages.constFirst().startsWith(QString::fromUtf8(Message::kBatchTotal)));
    }

    // As the command line names operations: the text, or the alias in any
    // case; anything else selects nothing.
    void operationOfTheCommandLineSelectsItsEntry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("selected"); // "" when refused
        QTest::newRow("alias") << QStringLiteral("gb2pinyin") << QStringLiteral("GB-->拼音");
        QTest::newRow("alias in capitals")
            << QStringLiteral("GB2BIG5") << QStringLiteral("GB-->BIG5");
        QTest::newRow("text") << QStringLiteral("HZ-->GB") << QStringLiteral("HZ-->GB");
        QTest::newRow("unknown") << QStringLiteral("nonsense") << QString();
        // Only aliases are matched without regard to case. A text has to be written exactly as the
        // list shows it.
        QTest::newRow("text in other case") << QStringLiteral("hz-->gb") << QString();
    }

    void operationOfTheCommandLineSelectsItsEntry() {
        QFETCH(QString, name);
        QFETCH(QString, selected);
        // Starts from an entry that is none of those in the table, so a refused name can be seen
        // to leave the selection alone.
        Choose(kUtf8ToUnicode);
        QCOMPARE(m_dialog->ChooseOperation(name), !selected.isEmpty());
        QCOMPARE(m_dialog->OperationList()->currentText(),
                 selected.isEmpty() ? kUtf8ToUnicode : selected);
        // The parser and the dialog must agree on which names they accept. Where the name is
        // refused, the error has to quote it.
        const GuiArguments parsed =
            ParseGuiArguments({QStringLiteral("--operation"), name, QStringLiteral("a.txt")});
        QCOMPARE(parsed.error.isEmpty(), !selected.isEmpty());
        if (!selected.isEmpty()) {
            QCOMPARE(parsed.operation, selected);
        } else {
            QVERIFY2(parsed.error.contains(name), qPrintable(parsed.error));
        }
    }

    // The window grows from its template: the views take the room, the
    // buttons keep their row at the bottom, and the size is kept for the
    // next run.
    void resizedWindowGrowsItsViewsAndIsRemembered() {
        // A fresh dialog opens at its smallest size because init cleared the remembered one.
        const QSize smallest = m_dialog->size();
        QCOMPARE(m_dialog->minimumSize(), smallest);
        auto place = [this](int id) { return m_dialog->Control(id)->geometry(); };
        const QRect page = place(ControlId::kBrowser);
        const QRect hex = place(ControlId::kHexView);
        const QRect path = place(ControlId::kPath);
        const QSize grown = smallest + QSize(200, 150);

        m_dialog->resize(grown);
        // Tried repeatedly, since the window system may carry out a resize only after some events
        // have been handled.
        QTRY_COMPARE(m_dialog->size(), grown);

        // Both views and the path field take the whole extra width of 200. The extra height of 150
        // is shared, 100 to the page and 50 to the hex view, so the top of the hex view moves down
        // by 100.
        QCOMPARE(place(ControlId::kBrowser).width(), page.width() + 200);
        QCOMPARE(place(ControlId::kBrowser).height(), page.height() + 100);
        QCOMPARE(place(ControlId::kHexView).width(), hex.width() + 200);
        QCOMPARE(place(ControlId::kHexView).height(), hex.height() + 50);
        QCOMPARE(place(ControlId::kHexView).top(), hex.top() + 100);
        QCOMPARE(place(ControlId::kPath).width(), path.width() + 200);
        QVERIFY(place(ControlId::kPath).right() < place(ControlId::kBrowse).left());
        QVERIFY(place(ControlId::kBrowse).right() < grown.width());
        QVERIFY(place(ControlId::kBrowser).bottom() < place(ControlId::kHexView).top());
        QVERIFY(place(ControlId::kHexView).bottom() < place(ControlId::kStart).top());
        for (const int id : {ControlId::kClear, ControlId::kExit, ControlId::kAbout}) {
            QCOMPARE(place(id).top(), place(ControlId::kStart).top());
        }
        // Below the row of buttons is another with the progress bar on the left and cancel on the
        // right, and it too must stay inside the window.
        QVERIFY(place(ControlId::kStart).bottom() < place(ControlId::kCancel).top());
        QVERIFY(place(ControlId::kProgress).right() < place(ControlId::kCancel).left());
        QVERIFY(place(ControlId::kCancel).bottom() < grown.height());
        QVERIFY(place(ControlId::kAbout).right() < grown.width());

        QTest::mouseClick(m_dialog->Button(ControlId::kExit), Qt::LeftButton);
        // The new dialog is made before the assignment destroys the old one, so the size must have
        // been saved when the window was closed and not in its destructor.
        m_dialog = std::make_unique<CVarniskDlg>(*m_boxes);
        QCOMPARE(m_dialog->size(), grown);

        // A remembered size below the smallest gives the smallest.
        QSettings(QString::fromUtf8(CVarniskDlg::kSettingsOrganization),
                  QString::fromUtf8(CVarniskDlg::kSettingsApplication))
            .setValue(QString::fromUtf8(CVarniskDlg::kSizeKey), QSize(10, 10));
        m_dialog = std::make_unique<CVarniskDlg>(*m_boxes);
        QCOMPARE(m_dialog->size(), smallest);
    }

    // A launcher may start the program in a folder it cannot write: the page
    // then goes to the user's cache folder, with no failure message. A
    // removed start-up folder takes no file, for root too.
    void pageGoesToTheCacheFolderWhenTheStartupFolderTakesNone() {
        const QString gone = m_folder->filePath(QStringLiteral("gone"));
        // The order of the steps matters: the dialog is made while this folder is current, then
        // the test leaves it, and only then can it be removed. The dialog goes on with a start-up
        // folder that is no longer there.
        QVERIFY(QDir().mkdir(gone));
        QVERIFY(QDir::setCurrent(gone));
        m_dialog = std::make_unique<CVarniskDlg>(*m_boxes);
        m_dialog->show();
        QVERIFY(QDir::setCurrent(m_folder->path()));
        QVERIFY(QDir().rmdir(gone));
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Removes a page from an earlier run, so the one found below can only come from this
        // conversion.
        QFile::remove(cache + QStringLiteral("/result.htm"));

        Convert(Write(QStringLiteral("in.txt"), "第一行\n第二行"));

        // One message, and it is that of an ordinary success: going to the other folder is not
        // reported.
        QCOMPARE(m_boxes->messages.size(), 1);
        QVERIFY(m_boxes->messages.constFirst().startsWith(
            QString::fromUtf8(Message::kConvertedPrefix).remove(u'\r')));
        QVERIFY(ViewSettled());
        // The address is made by FileAddress from the path in the cache folder, so it is compared
        // in the form the view uses for local files.
        QCOMPARE(m_dialog->Browser()->LocationURL(),
                 QString::fromStdString(
                     FileAddress((cache + QStringLiteral("/result.htm")).toStdString())));
        QCOMPARE(m_dialog->Browser()->toPlainText(), QStringLiteral("第一行\n第二行"));
    }
};

// Supplies main with the application object that widgets need. The include after it brings in the
// code moc generates, which has to be compiled here because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(DialogTest)
#include "DialogTest.moc"
