// The modal boxes the main dialog opens. The window asks for them through this
// interface, so a test can answer them without a person at the screen.
#pragma once

#include <QString>

#include <optional>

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
    // Modal; the full path of one existing file, or nothing on cancel.
    virtual std::optional<QString> ChooseInputFile(QWidget* owner) = 0;
    virtual void RunAboutBox(QWidget* owner) = 0;
};

// The real boxes.
class CModalBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget* owner, const QString& text) override;
    std::optional<QString> ChooseInputFile(QWidget* owner) override;
    void RunAboutBox(QWidget* owner) override;
};
