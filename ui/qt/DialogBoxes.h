// The modal boxes the main dialog opens. The window asks for them through this
// interface, so a test can answer them without a person at the screen.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class CDialogBoxes {
public:
    CDialogBoxes() = default;
    CDialogBoxes(const CDialogBoxes&) = delete;
    CDialogBoxes& operator=(const CDialogBoxes&) = delete;
    virtual ~CDialogBoxes() = default;

    // Modal, owned by owner, one OK button, no icon, the application's name as
    // caption; returns when closed.
    virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
    // Modal; the full paths of the existing files chosen, none on cancel.
    virtual QStringList ChooseInputFiles(QWidget* owner) = 0;
    virtual void RunAboutBox(QWidget* owner) = 0;
};

// The real boxes.
class CModalBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget* owner, const QString& text) override;
    QStringList ChooseInputFiles(QWidget* owner) override;
    void RunAboutBox(QWidget* owner) override;
};
