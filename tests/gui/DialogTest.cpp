// The main dialog through the real window: its controls at start, a whole
// conversion with the messages answered by the test, the failure messages,
// clearing, browsing and dropping a file, the about box, and the ways out.
#include "engine/ConverterFactory.h"
#include "tests/ui/EngineTables.h"
#include "tests/ui/ShownOrder.h"
#include "ui/DialogTexts.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/DialogBoxes.h"
#include "ui/qt/Explorer1.h"
#include "ui/qt/VarniskDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kUtf8ToUnicode = QStringLiteral("UTF8-->UNICODE-little-endian");
const QString kInvalidPath = QString::fromUtf8(Message::kInvalidPath);

// Answers the dialog's boxes as a person would, and remembers them.
class AnsweringBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget* owner, const QString& text) override {
        messages.append(text);
        owners.append(owner);
    }
    std::optional<QString> ChooseInputFile(QWidget*) override {
        if (choices.empty()) {
            return std::nullopt;
        }
        std::optional<QString> choice = choices.front();
        choices.pop_front();
        return choice;
    }
    void RunAboutBox(QWidget*) override { ++aboutBoxes; }

    QStringList messages;
    QList<QWidget*> owners;
    std::deque<std::optional<QString>> choices;
    int aboutBoxes = 0;
};

// Runs check on the modal widget that opens next, from within its own event
// loop, then closes it.
void OnNextModal(std::function<void(QWidget*)> check) {
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal != nullptr);
        check(modal);
    });
}

QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class DialogTest : public QObject {
    Q_OBJECT

private:
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = m_folder->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Waits until the view has shown what the last navigation asked for.
    bool ViewSettled() {
        if (!m_dialog->Browser()->Busy()) {
            return true;
        }
        QSignalSpy complete(m_dialog->Browser(), &CExplorer1::DocumentComplete);
        return complete.wait(5000);
    }

    void Choose(const QString& operation) {
        const int index = m_dialog->OperationList()->findText(operation);
        QVERIFY(index >= 0);
        m_dialog->OperationList()->setCurrentIndex(index);
    }

    // Types the path and presses Enter in the path field.
    void Convert(const QString& path, const QString& operation = kUtf8ToUnicode) {
        Choose(operation);
        m_dialog->PathField()->clear();
        QTest::keyClicks(m_dialog->PathField(), path);
        QTest::keyClick(m_dialog->PathField(), Qt::Key_Return);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<EngineTables> m_tables;
    std::unique_ptr<AnsweringBoxes> m_boxes;
    std::unique_ptr<CVarniskDlg> m_dialog;

private slots:
    // A fresh start-up folder per test: the page lands there.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_folder->path()));
        m_tables = std::make_unique<EngineTables>(
            m_folder->filePath(QStringLiteral("tables")).toStdString());
        m_boxes = std::make_unique<AnsweringBoxes>();
        m_dialog = std::make_unique<CVarniskDlg>(*m_boxes);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        QVERIFY(ViewSettled());
    }

    void cleanup() {
        m_dialog.reset();
        m_boxes.reset();
        m_tables.reset();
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
        for (const std::string& operation : kShownOrder) {
            expected.append(QString::fromStdString(operation));
        }
        QCOMPARE(shown, expected);
        QCOMPARE(list->currentText(), QStringLiteral("GB-->BIG5"));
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
        m_dialog->Control(tabOrder[0])->setFocus();
        for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), m_dialog->Control(tabOrder[i]));
        }

        QPlainTextEdit* hex = m_dialog->HexView();
        QVERIFY(hex->isReadOnly());
        QCOMPARE(hex->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(QFontInfo(hex->font()).fixedPitch());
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
        QVERIFY(m_dialog->rect().contains(m_dialog->Control(ControlId::kBrowse)->geometry()));
    }

    void convertsThroughTheWindow() {
        const QString text = QStringLiteral("中文 ASCII ÿé€龍 第二行。");
        const QString input = Write(QStringLiteral("in.txt"), text.toUtf8());

        Convert(input);

        QVERIFY(m_dialog->isVisible()); // Enter starts, it does not close
        QCOMPARE(m_boxes->messages,
                 QStringList{QString::fromUtf8(Message::kConvertedPrefix).remove(u'\r') + input +
                             QStringLiteral(".txt")});
        QCOMPARE(m_boxes->owners.constFirst(), m_dialog.get());
        const QByteArray expected = Utf16Le(text);
        QCOMPARE(Read(input + QStringLiteral(".txt")), expected);
        QVERIFY(ViewSettled());
        QCOMPARE(m_dialog->Browser()->LocationURL(),
                 QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("result.htm"))).toString());
        QCOMPARE(m_dialog->Browser()->toPlainText(), text);
        const QString hex = m_dialog->HexView()->toPlainText();
        QVERIFY2(hex.startsWith(QStringLiteral("2D 4E 87 65 20 00 41 00")), qPrintable(hex));
        QCOMPARE(hex.split(QLatin1Char('\n')).size(), (expected.size() + 19) / 20);
        QCOMPARE(m_dialog->PathField()->text(), input);
    }

    void failureMessagesLeaveTheViewsEmpty_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty path") << QString() << kInvalidPath;
        QTest::newRow("missing file") << QStringLiteral("missing.txt") << kInvalidPath;
        QTest::newRow("folder") << QStringLiteral("tables") << kInvalidPath;
    }

    void failureMessagesLeaveTheViewsEmpty() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        Convert(Write(QStringLiteral("ok.txt"), "ok"));
        QVERIFY(ViewSettled());
        m_boxes->messages.clear();

        Convert(path);

        QCOMPARE(m_boxes->messages, QStringList{message});
        QVERIFY(ViewSettled());
        QCOMPARE(m_dialog->Browser()->LocationURL(), QStringLiteral("about:blank"));
        QVERIFY(m_dialog->Browser()->toPlainText().isEmpty());
        QVERIFY(m_dialog->HexView()->toPlainText().isEmpty());
        QVERIFY(!QFile::exists(m_folder->filePath(path) + QStringLiteral(".txt")) ||
                path.isEmpty());
    }

    void clearingPutsBackTheBrowsedPath() {
        const QString browsed = Write(QStringLiteral("browsed.txt"), "abc");
        m_boxes->choices = {browsed, std::nullopt};
        Choose(kUtf8ToUnicode);
        QTest::mouseClick(m_dialog->Button(ControlId::kBrowse), Qt::LeftButton);
        QCOMPARE(m_dialog->PathField()->text(), browsed);
        QTest::mouseClick(m_dialog->Button(ControlId::kBrowse), Qt::LeftButton); // cancelled
        QCOMPARE(m_dialog->PathField()->text(), browsed);
        QTest::mouseClick(m_dialog->Button(ControlId::kStart), Qt::LeftButton);
        QVERIFY(ViewSettled());
        QVERIFY(!m_dialog->HexView()->toPlainText().isEmpty());

        m_dialog->PathField()->setText(QStringLiteral("typed but never run"));
        QTest::mouseClick(m_dialog->Button(ControlId::kClear), Qt::LeftButton);

        QCOMPARE(m_dialog->PathField()->text(), browsed);
        QVERIFY(m_dialog->HexView()->toPlainText().isEmpty());
        QVERIFY(ViewSettled());
        QCOMPARE(m_dialog->Browser()->LocationURL(), QStringLiteral("about:blank"));
        QVERIFY(m_dialog->Browser()->toPlainText().isEmpty());
    }

    void droppedFileCountsAsBrowsed() {
        const QString dropped = Write(QStringLiteral("dropped.txt"), "abc");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        const QPoint at = m_dialog->PathField()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_dialog.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_dialog.get(), &drop);
        QCOMPARE(m_dialog->PathField()->text(), dropped);

        m_dialog->PathField()->setText(QStringLiteral("typed"));
        QTest::mouseClick(m_dialog->Button(ControlId::kClear), Qt::LeftButton);
        QCOMPARE(m_dialog->PathField()->text(), dropped);

        // A folder, or two files, is not an input.
        data.setUrls({QUrl::fromLocalFile(m_folder->path())});
        QDragEnterEvent folder(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        folder.ignore();
        QApplication::sendEvent(m_dialog.get(), &folder);
        QVERIFY(!folder.isAccepted());
    }

    void aboutBoxFromTheButtonAndTheContextMenu() {
        QTest::mouseClick(m_dialog->Button(ControlId::kAbout), Qt::LeftButton);
        QCOMPARE(m_boxes->aboutBoxes, 1);
        QVERIFY(m_dialog->AboutAction() != nullptr);
        QCOMPARE(m_dialog->AboutAction()->text(), QString::fromUtf8(DialogText::kAboutMenuEntry));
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
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            QCOMPARE(box->windowTitle(), QApplication::applicationName());
            checked = true;
            box->button(QMessageBox::Ok)->click();
        });
        boxes.ShowMessage(m_dialog.get(), QStringLiteral("<b>not markup</b>"));
        QVERIFY(checked);

        checked = false;
        OnNextModal([&](QWidget* modal) {
            auto* about = qobject_cast<CAboutDlg*>(modal);
            QVERIFY(about != nullptr);
            QCOMPARE(about->windowTitle(), QString::fromUtf8(DialogText::kAboutCaption));
            QCOMPARE(about->VersionLine()->text(), QString::fromUtf8(DialogText::kAboutVersion));
            QCOMPARE(about->OkButton()->text(), QString::fromUtf8(DialogText::kAboutOk));
            checked = true;
            QTest::keyClick(about, Qt::Key_Return);
        });
        boxes.RunAboutBox(m_dialog.get());
        QVERIFY(checked);

        // A name without a dot must be offered and chosen.
        const QString plain = Write(QStringLiteral("README"), "x");
        OnNextModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files != nullptr);
            QCOMPARE(files->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(files->nameFilters().size(), 1);
            QVERIFY(files->nameFilters().constFirst().startsWith(
                QString::fromUtf8(DialogText::kFileFilter)));
            QVERIFY(files->testOption(QFileDialog::HideNameFilterDetails));
            const auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types != nullptr);
            QCOMPARE(types->currentText(), QString::fromUtf8(DialogText::kFileFilter));
            files->setDirectory(m_folder->path());
            files->selectFile(plain);
            static_cast<QDialog*>(files)->accept();
        });
        QCOMPARE(boxes.ChooseInputFile(m_dialog.get()), std::optional<QString>(plain));
    }

    void largeResultShowsABoundedPreview() {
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
        QCOMPARE(hex.count(QStringLiteral("61 00 ")), CVarniskDlg::kHexViewLimit / 2);
        QVERIFY(m_dialog->Browser()->toPlainText().startsWith(
            QString::fromUtf8(Message::kPagePreviewTotal)));
        // The files hold everything.
        QCOMPARE(Read(input + QStringLiteral(".txt")).size(), text.size() * 2);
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
        QVERIFY(converterTable[ConverterType::kUtf8ToUni] != nullptr);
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

        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(std::all_of(std::begin(converterTable), std::end(converterTable),
                            [](CConverter* slot) { return slot == nullptr; }));
    }
};

QTEST_MAIN(DialogTest)
#include "DialogTest.moc"
