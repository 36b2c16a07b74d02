#include "ui/qt/Explorer1.h"

#include "ui/DialogTexts.h"
#include "ui/PageDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <string>

namespace {

// The local file an address names, or "" when it names none.
QString LocalFile(const QString& address) {
    const QUrl url(address);
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    if (address.startsWith(QLatin1Char('/'))) {
        return address;
    }
    return {};
}

// Cuts a page's first part where markup or a reference was cut in two.
void DropCutMarkup(QString& html) {
    const qsizetype tag = html.lastIndexOf(QLatin1Char('<'));
    if (tag >= 0 && html.indexOf(QLatin1Char('>'), tag) < 0) {
        html.truncate(tag);
    }
    const qsizetype reference = html.lastIndexOf(QLatin1Char('&'));
    if (reference >= 0 && html.indexOf(QLatin1Char(';'), reference) < 0 &&
        html.size() - reference <= 12) {
        html.truncate(reference);
    }
}

// This view, like a browser for preformatted text, drops a line break right
// after the body's opening tag; a text that starts with an empty line keeps
// it when the break is doubled.
void KeepLeadingLineBreak(QString& html) {
    qsizetype at = html.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        at = html.indexOf(QLatin1Char('>'), at);
    }
    if (at >= 0 && at + 1 < html.size() && html[at + 1] == QLatin1Char('\n')) {
        html.insert(at + 1, QLatin1Char('\n'));
    }
}

// Puts note right after the body's opening tag, or first.
void InsertNote(QString& html, const QString& note) {
    const QString paragraph =
        QStringLiteral("<p><i>") + note.toHtmlEscaped() + QStringLiteral("</i></p><hr>");
    qsizetype at = html.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        at = html.indexOf(QLatin1Char('>'), at);
    }
    html.insert(at >= 0 ? at + 1 : 0, paragraph);
}

// A document that loads nothing it refers to. The view's own refusal is not
// enough: a document whose view returns nothing reads local files itself.
class CPageDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

CExplorer1::CExplorer1(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new CPageDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

void CExplorer1::Navigate2(const QString& address) {
    const quint64 navigation = ++m_navigation;
    // Like the control it stands for, the view returns at once and shows the
    // page when the window's events are next handled; a newer navigation
    // supersedes one not yet shown.
    QTimer::singleShot(0, this, [this, navigation, address] { Show(navigation, address); });
}

void CExplorer1::Show(quint64 navigation, const QString& address) {
    if (navigation != m_navigation) {
        return;
    }
    m_location = address;
    m_shown = navigation;
    const QString path = LocalFile(address);
    QFile file(path);
    if (path.isEmpty() || QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        clear();
        emit DocumentComplete(address);
        return;
    }
    const qint64 size = file.size();
    const QByteArray bytes = file.read(kPreviewBytes);
    const bool cut = size > bytes.size();
    const DecodedPage page = DecodePage(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), cut);
    QString html = QString::fromStdString(page.text);
    // An HTML parser reads a carriage return and line feed as one line break;
    // this view's takes two, and would show a text with such line ends with
    // an empty line after every line. A UNICODE page holds them as references.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(QStringLiteral("&#13;&#10;"), QStringLiteral("&#10;"));
    if (!cut) {
        KeepLeadingLineBreak(html);
    }
    if (cut) {
        DropCutMarkup(html);
        InsertNote(html, QString::fromUtf8(Message::kPagePreviewTotal) + QString::number(size) +
                             QString::fromUtf8(Message::kPagePreviewShown) +
                             QString::number(bytes.size()) +
                             QString::fromUtf8(Message::kPagePreviewRest) +
                             QFileInfo(path).fileName());
    }
    setHtml(html);
    emit DocumentComplete(address);
}

QVariant CExplorer1::loadResource(int, const QUrl&) {
    // The page comes in whole through Navigate2; whatever it refers to stays
    // out.
    return {};
}
