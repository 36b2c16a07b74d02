// The about box: the program's name and version, and "确定".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLine() const { return m_version; }
    QPushButton* OkButton() const { return m_ok; }

private:
    QLabel* m_version;
    QPushButton* m_ok;
};
