#include "ui/qt/VarniskDlg.h"

#include "ui/DialogTexts.h"
#include "ui/qt/DialogBoxes.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/Explorer1.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The window shows line feeds; the logic's texts break lines with "\r\n".
QString ForDisplay(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.remove(QLatin1Char('\r'));
    return shown;
}

// The one local file a drag carries, or "".
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) {
        return {};
    }
    return url.toLocalFile();
}

} // namespace

CVarniskDlg::CVarniskDlg(CDialogBoxes& boxes, QWidget* parent) : QDialog(parent), m_boxes(boxes) {
    setWindowTitle(Text(DialogText::kCaption));
    setFont(DialogFont());
    setAcceptDrops(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const CDialogUnits units(font());
    setFixedSize(units.Size(315, 274));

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
    label(DialogText::kHexLabel, units.Rect(15, 181, 50, 8));
    m_hexView = new QPlainTextEdit(this);
    place(ControlId::kHexView, m_hexView, units.Rect(18, 194, 283, 48));
    m_hexView->setReadOnly(true);
    m_hexView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_hexView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_hexView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_hexView->setUndoRedoEnabled(false);
    m_hexView->setTabChangesFocus(true);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(font().pointSize());
    m_hexView->setFont(fixed);
    QPushButton* about =
        button(ControlId::kAbout, DialogText::kAbout, units.Rect(240, 247, 52, 16));

    QWidget* tabOrder[] = {start, exit,      m_path,    browse, m_operations,
                           clear, m_browser, m_hexView, about};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    start->setDefault(true);

    connect(start, &QPushButton::clicked, this, [this] { m_logic.OnStartConversion(); });
    connect(exit, &QPushButton::clicked, this, [this] { m_logic.OnExit(); });
    connect(browse, &QPushButton::clicked, this, [this] { m_logic.OnBrowse(); });
    connect(clear, &QPushButton::clicked, this, [this] { m_logic.OnClearResults(); });
    connect(about, &QPushButton::clicked, this, [this] { m_logic.OnAbout(); });

    m_logic.m_options.hexViewLimit = kHexViewLimit;
    m_logic.OnInitDialog();
    // The first control that takes the focus has it.
    start->setFocus();
}

CVarniskDlg::~CVarniskDlg() = default;

QWidget* CVarniskDlg::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

QPushButton* CVarniskDlg::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

void CVarniskDlg::reject() {
    m_logic.OnExit();
}

void CVarniskDlg::contextMenuEvent(QContextMenuEvent* event) {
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
    if (!DroppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CVarniskDlg::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    m_logic.OnFileDropped(path.toStdString());
}

void CVarniskDlg::FieldsToStrings(std::string& inputPath, std::string& hexText) {
    inputPath = m_path->text().toStdString();
    hexText = m_hexText;
}

void CVarniskDlg::StringsToFields(const std::string& inputPath, const std::string& hexText) {
    const QString path = QString::fromStdString(inputPath);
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

std::optional<std::string> CVarniskDlg::ChooseInputFile() {
    const std::optional<QString> chosen = m_boxes.ChooseInputFile(this);
    if (!chosen) {
        return std::nullopt;
    }
    return chosen->toStdString();
}

void CVarniskDlg::Navigate(const std::string& address) {
    m_browser->Navigate2(QString::fromStdString(address));
}

std::filesystem::path CVarniskDlg::CurrentFolder() {
    std::error_code error;
    return std::filesystem::current_path(error);
}

bool CVarniskDlg::SetCurrentFolder(const std::filesystem::path& folder) {
    return ::chdir(folder.c_str()) == 0;
}

void CVarniskDlg::AddAboutEntry(const std::string& text) {
    m_aboutAction = new QAction(QString::fromStdString(text), this);
    connect(m_aboutAction, &QAction::triggered, this, [this] { m_logic.OnSysCommand(16); });
}

void CVarniskDlg::RunAboutBox() {
    m_boxes.RunAboutBox(this);
}

void CVarniskDlg::EndDialog() {
    done(QDialog::Rejected);
}
