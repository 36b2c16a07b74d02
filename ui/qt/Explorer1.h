// The result view: an HTML view that goes to "about:blank" or to a local page
// file, decoding the page by the charset its meta tag declares. It runs no
// script and loads nothing but the page itself: no images, no style sheets,
// nothing remote, and links are not followed.
#pragma once

#include <QString>
#include <QTextBrowser>

class CExplorer1 : public QTextBrowser {
    Q_OBJECT
public:
    explicit CExplorer1(QWidget* parent = nullptr);

    // Starts going to address, "about:blank", a "file:" address or a local
    // path, and returns before the page is shown; DocumentComplete follows.
    // Going to the same address again reads the file again. Any other address
    // shows an empty page.
    void Navigate2(const QString& address);

    // The address of the page shown, "about:blank" at first.
    QString LocationURL() const { return m_location; }
    // True from Navigate2 until DocumentComplete.
    bool Busy() const { return m_shown != m_navigation; }

    // Pages larger than this show their first part, with a note saying so;
    // laying out many megabytes of text would freeze the window for long.
    static constexpr qint64 kPreviewBytes = 256 * 1024;

signals:
    void DocumentComplete(const QString& address);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void Show(quint64 navigation, const QString& address);

    quint64 m_navigation = 0;
    quint64 m_shown = 0;
    QString m_location = QStringLiteral("about:blank");
};
