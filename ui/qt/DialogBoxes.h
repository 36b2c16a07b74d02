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
    // Modal, owned by owner, a button for each answer, the last one the
    // cancelling one (Escape, the close box); the index of the answer, or -1.
    virtual int Ask(QWidget* owner, const QString& text, const QStringList& answers) = 0;
    // Modal; the full paths of the existing files chosen, none on cancel.
    virtual QStringList ChooseInputFiles(QWidget* owner) = 0;
    // Modal; the full path of the folder chosen, "" on cancel.
    virtual QString ChooseOutputFolder(QWidget* owner) = 0;
    virtual void RunAboutBox(QWidget* owner) = 0;
};

// The real boxes.
class CModalBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget* owner, const QString& text) override;
    int Ask(QWidget* owner, const QString& text, const QStringList& answers) override;
    QStringList ChooseInputFiles(QWidget* owner) override;
    QString ChooseOutputFolder(QWidget* owner) override;

    // A message longer than this many lines shows its first ones, and the
    // whole text under the box's details button: a box taller than the
    // screen hides its OK button.
    static constexpr int kShownLines = 20;
    void RunAboutBox(QWidget* owner) override;
};
