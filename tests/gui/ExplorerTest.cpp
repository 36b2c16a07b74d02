// The result view: pages decoded by their declared charset, reloads, nothing
// but the page loaded, and the bounded preview of large pages.
#include "frontend/ResultRendering.h"
#include "ui/DialogTexts.h"
#include "ui/VarniskDlgLogic.h"
#include "ui/qt/Explorer1.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

using namespace morvane;

namespace {

// The body goes in as raw bytes and is not escaped, so a test can pass bytes of any charset, and
// markup or references in it are parsed as HTML. An empty charset still leaves the meta tag in
// place, ending in "charset=" with no name after it. The pre-wrap style keeps runs of spaces and
// line ends in the body.
QByteArray Page(const QByteArray& charset, const QByteArray& body) {
    return "<html><head><meta http-equiv=\"content-type\" content=\"text/html;charset=" + charset +
           "\"></head><body style=\"white-space: pre-wrap\">" + body + "</body></html>";
}

} // namespace

// Qt Test runs every slot on one object, so the view and the folder carry over from test to test
// and from row to row. A test must therefore navigate before it reads the view. A slot whose name
// ends in _data fills the rows for the slot named without that ending, so the two must be renamed
// together.
class ExplorerTest : public QObject {
    Q_OBJECT

private:
    // Writing to a name that exists replaces the old content, which lets rows and tests reuse a
    // name. A failed or short write ends the whole run, since the checks that follow would mean
    // nothing. The local QFile closes on return, so the bytes are flushed before the caller
    // navigates to the path.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // Navigates and waits for the page to be shown.
    QString Show(const QString& address) {
        // The wait counts only signals that arrive while it runs, so this depends on
        // DocumentComplete coming from the event loop and not from inside Navigate2.
        QSignalSpy complete(&m_view, &CExplorer1::DocumentComplete);
        m_view.Navigate2(address);
        if (!complete.wait(5000)) {
            // A timeout returns a text no page holds, so a test that expects an empty page fails
            // instead of passing on a view that never answered.
            return QStringLiteral("<never shown>");
        }
        return m_view.toPlainText();
    }

    // Declared before the view, so it is destroyed after it: the folder and its files are removed
    // only once the view is gone.
    QTemporaryDir m_folder;
    CExplorer1 m_view;

private slots:
    void decodesByDeclaredCharset_data() {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");

        // 中文 and 镕 (E9 46 is GBK only: a strict GB2312 decoder garbles it).
        QTest::newRow("gbk") << QByteArray("gbk") << QByteArray("\xD6\xD0\xCE\xC4 abc")
                             << QStringLiteral("中文 abc");
        QTest::newRow("gb2312 read as GBK")
            << QByteArray("gb2312") << QByteArray("\xD6\xD0\xE9\x46") << QStringLiteral("中镕");
        // 0x80 alone is the euro sign, and 0xFF cannot begin a pair, so it becomes one U+FFFD. The
        // full stop after it must survive, which shows that the bad byte does not swallow its
        // neighbour.
        QTest::newRow("GB euro and a bad byte")
            << QByteArray("gbk") << QByteArray("\x80 \xFF.") << QStringLiteral("€ \uFFFD.");
        QTest::newRow("big5") << QByteArray("big5") << QByteArray("\xA4\xA4\xA4\xE5\xC0\x73")
                              << QStringLiteral("中文龍");
        QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87")
                               << QStringLiteral("中文");
        // The page of a UNICODE result is ASCII references; the label must not
        // make it unreadable.
        QTest::newRow("unicode") << QByteArray("unicode") << QByteArray("&#20013;&#25991;&#65;")
                                 << QStringLiteral("中文A");
        QTest::newRow("label in capitals")
            << QByteArray("GBK") << QByteArray("\xD6\xD0") << QStringLiteral("中");
        QTest::newRow("no label: a Chinese browser's GBK")
            << QByteArray() << QByteArray("\xD6\xD0") << QStringLiteral("中");
    }

    void decodesByDeclaredCharset() {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // Each row overwrites the same file, so from the second row on the view must also read an
        // address it has already shown.
        const QString page = Write(QStringLiteral("page.htm"), Page(charset, body));

        QCOMPARE(Show(QUrl::fromLocalFile(page).toString()), shown);
        QCOMPARE(m_view.LocationURL(), QUrl::fromLocalFile(page).toString());
    }

    // The page the conversions write shows the text as its file holds it:
    // lines, empty lines, runs of spaces and tabs; a carriage return and line
    // feed is one line end, as a browser reads it.
    void keepsTheLinesAndSpacesOfTheText_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");

        QTest::newRow("gbk lines")
            << int(Encoding::kGbk) << QByteArray("\xD6\xD0\n  two  spaces\n\nlast")
            << QStringLiteral("中\n  two  spaces\n\nlast");
        QTest::newRow("gbk CRLF") << int(Encoding::kGbk) << QByteArray("a\r\nb\r\n\r\nc")
                                  << QStringLiteral("a\nb\n\nc");
        // CR LF and then LF are two line ends, so two breaks stand before the text; neither may be
        // dropped at the start of the page.
        QTest::newRow("first line empty")
            << int(Encoding::kGbk) << QByteArray("\r\n\nthird") << QStringLiteral("\n\nthird");
        // The line end of the last line makes no line of its own, as in a
        // browser; lines left empty after it are shown.
        QTest::newRow("last lines empty")
            << int(Encoding::kGbk) << QByteArray("a\n\n\n") << QStringLiteral("a\n\n");
        QTest::newRow("big5 tab and leading spaces")
            << int(Encoding::kBig5) << QByteArray("   \xA4\xA4\tx") << QStringLiteral("   中\tx");
        QTest::newRow("utf-8 lone CR")
            << int(Encoding::kUtf8) << QByteArray("a\rb") << QStringLiteral("a\nb");
        QTest::newRow("unicode LF")
            << int(Encoding::kUnicode) << QByteArray("&#10;&#97;&#10;&#32;&#32;&#98;")
            << QStringLiteral("\na\n  b");
        // The four references between the letters are two CR LF pairs and must give two breaks, so
        // pairing has to work on characters that come from references as well as on raw bytes.
        QTest::newRow("unicode CRLF")
            << int(Encoding::kUnicode) << QByteArray("&#97;&#13;&#10;&#13;&#10;&#98;")
            << QStringLiteral("a\n\nb");
    }

    void keepsTheLinesAndSpacesOfTheText() {
        QFETCH(int, target);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // The page comes from ComposeResultPage and not from Page, so its markup and the view's
        // reading of it are checked together.
        const std::string page = ComposeResultPage(body.toStdString(), target);
        const QString path = Write(QStringLiteral("lines.htm"), QByteArray::fromStdString(page));

        QCOMPARE(Show(QUrl::fromLocalFile(path).toString()), shown);
    }

    // Kept lines are not kept wide: a long one wraps to the view.
    void longLineWrapsToTheView() {
        m_view.resize(300, 200);
        // The single space is the only place to break between words, which would give two lines at
        // most. More than two lines means that the runs of 2000 letters are broken inside as well.
        const std::string page = ComposeResultPage(
            std::string(2000, 'x') + " " + std::string(2000, 'y'), Encoding::kGbk);
        const QString path = Write(QStringLiteral("long.htm"), QByteArray::fromStdString(page));
        const QString shown = Show(QUrl::fromLocalFile(path).toString());

        // Wrapped lines add no newline to the plain text, so a count of zero shows that the text
        // is still one paragraph.
        QCOMPARE(shown.count(QLatin1Char('\n')), 0);
        QTextDocument* document = m_view.document();
        // Setting the width lays the document out for the viewport; the line count of the first
        // block is read from that layout.
        document->setTextWidth(m_view.viewport()->width());
        QVERIFY(document->firstBlock().layout()->lineCount() > 2);
    }

    // The dialog's logic builds the address; the view must find the file by it
    // whatever the folder is called.
    void findsThePageByTheAddressTheDialogBuilds() {
        // Each odd character would change the address if left unescaped: # starts a fragment, ?
        // starts a query, and %41 would decode to A and name another folder.
        const QString folder = m_folder.filePath(QStringLiteral("中 文 #1 %41?x"));
        QVERIFY(QDir().mkpath(folder));
        const QString page = folder + QStringLiteral("/result.htm");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Page("gbk", "\xD6\xD0"));
        // Closed before navigating, so that no bytes are still in the buffer when the view reads
        // the file.
        file.close();

        QCOMPARE(Show(QString::fromStdString(FileAddress(page.toStdString()))),
                 QStringLiteral("中"));
    }

    void sameAddressAgainShowsTheChangedFile() {
        const QString address =
            QUrl::fromLocalFile(Write(QStringLiteral("same.htm"), Page("utf-8", "first")))
                .toString();
        QCOMPARE(Show(address), QStringLiteral("first"));

        // The path and so the address stay the same and only the content differs; a view that
        // ignored a repeated address or kept the old text would still show "first".
        Write(QStringLiteral("same.htm"), Page("utf-8", "second"));
        QCOMPARE(Show(address), QStringLiteral("second"));
    }

    void blankAndUnknownAddressesShowAnEmptyPage_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("about:blank") << QStringLiteral("about:blank");
        QTest::newRow("remote") << QStringLiteral("http://127.0.0.1:9/page.htm");
        QTest::newRow("missing file") << QStringLiteral("file:///nonexistent/result.htm");
        // This path exists but is a folder, so a check for existence alone would not be enough to
        // give the empty page.
        QTest::newRow("folder") << QUrl::fromLocalFile(m_folder.path()).toString();
    }

    void blankAndUnknownAddressesShowAnEmptyPage() {
        QFETCH(QString, address);
        // Some text is loaded first, so an empty result proves that the old page was cleared.
        Show(QUrl::fromLocalFile(Write(QStringLiteral("full.htm"), Page("utf-8", "x"))).toString());

        QCOMPARE(Show(address), QString());
        // The address asked for is reported even when nothing could be shown for it.
        QCOMPARE(m_view.LocationURL(), address);
    }

    void onlyTheLatestNavigationIsShown() {
        const QString page =
            QUrl::fromLocalFile(Write(QStringLiteral("late.htm"), Page("utf-8", "late")))
                .toString();
        QSignalSpy complete(&m_view, &CExplorer1::DocumentComplete);
        m_view.Navigate2(QStringLiteral("about:blank"));
        // Both calls are made before the event loop runs, so the second replaces a navigation that
        // is still pending.
        m_view.Navigate2(page);
        QVERIFY(complete.wait(5000));
        QCOMPARE(complete.size(), 1);
        // The signal's first argument is the address; had the blank page completed first,
        // about:blank would stand here.
        QCOMPARE(complete.at(0).at(0).toString(), page);
        QCOMPARE(m_view.toPlainText(), QStringLiteral("late"));
    }

    // A page built from a user's file must not reach out: no image, style
    // sheet or remote address is loaded, local or not.
    void loadsNothingThePageRefersTo() {
        // The image and the style sheet really are written beside the page, so a resource that
        // stays empty cannot be put down to a missing file.
        const QString image =
            Write(QStringLiteral("pixel.png"),
                  QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42"
                                         "mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
        const QString css = Write(QStringLiteral("style.css"), "body { color: red }");
        Show(QUrl::fromLocalFile(Write(QStringLiteral("refs.htm"),
                                       Page("utf-8", "<img src=\"pixel.png\"><link "
                                                     "rel=\"stylesheet\" href=\"style.css\">text")))
                 .toString());

        QTextDocument* document = m_view.document();
        // The image is asked for as the page writes it, by its full local address, and from a
        // remote one. Asking matters because QTextDocument tries to load a resource it does not
        // hold yet, so this also covers loading on demand.
        for (const QUrl& url : {QUrl(QStringLiteral("pixel.png")), QUrl::fromLocalFile(image),
                                QUrl(QStringLiteral("http://127.0.0.1:9/x.png"))}) {
            QVERIFY2(!document->resource(QTextDocument::ImageResource, url).isValid(),
                     qPrintable(url.toString()));
        }
        QVERIFY(!document->resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(css))
                     .isValid());
        // With both switched off, a click on a link neither navigates the view nor hands the
        // address to another program.
        QVERIFY(!m_view.openLinks());
        QVERIFY(!m_view.openExternalLinks());
    }

    // The cut falls inside a GBK pair, or inside a reference: neither may show
    // as a broken character.
    void largePageShowsItsFirstPartWithANote_data() {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QString>("shownUnit");
        QTest::newRow("gbk") << QByteArray("gbk") << QByteArray("\xD6\xD0") << QStringLiteral("中");
        QTest::newRow("unicode") << QByteArray("unicode") << QByteArray("&#20013;")
                                 << QStringLiteral("中");
        QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("\xE4\xB8\xAD")
                               << QStringLiteral("中");
    }

    void largePageShowsItsFirstPartWithANote() {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, unit);
        QFETCH(QString, shownUnit);
        // The single letter marks where the content begins and shifts the units after it by one
        // byte.
        QByteArray body = "a";
        // Whole units are added until the body is at least twice the preview limit, so the page is
        // always cut and the complete file itself holds no broken unit.
        while (body.size() < CExplorer1::kPreviewBytes * 2) {
            body += unit;
        }
        const QByteArray page = Page(charset, body);
        const QString shown =
            Show(QUrl::fromLocalFile(Write(QStringLiteral("large.htm"), page)).toString());

        // The total is the size of the whole file, markup included, and not that of the body.
        const QString note = QString::fromUtf8(Message::kPagePreviewTotal) +
                             QString::number(page.size()) +
                             QString::fromUtf8(Message::kPagePreviewShown) +
                             QString::number(CExplorer1::kPreviewBytes);
        QVERIFY2(shown.startsWith(note), qPrintable(shown.left(80)));
        // The body has no line end, so the last newline in the shown text is the one that parts
        // the note from the content.
        const QString content = shown.mid(shown.lastIndexOf(QLatin1Char('\n')) + 1);
        QVERIFY(content.startsWith(QLatin1Char('a')));
        const QString characters = content.mid(1).trimmed();
        // Needed because an empty text would pass the next comparison, being the unit repeated
        // zero times.
        QVERIFY(characters.size() > 1000);
        // The expected text is rebuilt from the shown length, so the exact place of the cut does
        // not matter, but one stray character anywhere, such as half a pair at the end, makes the
        // two differ.
        QCOMPARE(characters, QString(shownUnit).repeated(characters.size() / shownUnit.size()));
        // The whole page is still on disk.
        QCOMPARE(QFile(m_folder.filePath(QStringLiteral("large.htm"))).size(), page.size());
    }
};

// The macro creates the application object before the test object, which the view needs as a
// widget member. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(ExplorerTest)
#include "ExplorerTest.moc"
