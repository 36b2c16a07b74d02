// The main dialog: the window of the dialog's logic. It builds the controls of
// the dialog and hands every event to CVarniskDlgLogic; what the logic asks of
// a window it gets through CDialogPlatform.
#pragma once

#include "ui/DialogPlatform.h"
#include "ui/VarniskDlgLogic.h"

#include <QDialog>

#include <map>
#include <string>

class CDialogBoxes;
class CExplorer1;
class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Control ids of the dialog.
namespace ControlId {
inline constexpr int kStart = 1;
inline constexpr int kExit = 2;
inline constexpr int kPath = 1002;
inline constexpr int kBrowse = 1003;
inline constexpr int kOperations = 1004;
inline constexpr int kClear = 1007;
inline constexpr int kBrowser = 1008;
inline constexpr int kAbout = 1009;
inline constexpr int kHexView = 1010;
} // namespace ControlId

class CVarniskDlg : public QDialog, private CDialogPlatform {
    Q_OBJECT
public:
    // boxes must outlive the dialog.
    explicit CVarniskDlg(CDialogBoxes& boxes, QWidget* parent = nullptr);
    ~CVarniskDlg() override;

    // The control with this id, or null.
    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    QLineEdit* PathField() const { return m_path; }
    QComboBox* OperationList() const { return m_operations; }
    CExplorer1* Browser() const { return m_browser; }
    QPlainTextEdit* HexView() const { return m_hexView; }
    // The about entry of the dialog's context menu.
    QAction* AboutAction() const { return m_aboutAction; }
    CVarniskDlgLogic& Logic() { return m_logic; }

    // Bytes of a result the hex view shows at most.
    static constexpr std::size_t kHexViewLimit = 64 * 1024;

public slots:
    // The Escape key and the close box end the program as "退出" does.
    void reject() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FieldsToStrings(std::string& inputPath, std::string& hexText) override;
    void StringsToFields(const std::string& inputPath, const std::string& hexText) override;
    void InsertOperation(int index, const std::string& text) override;
    void SelectOperation(int index) override;
    std::string CurrentOperation() override;
    void ShowMessage(MessageKind kind, const std::string& text) override;
    std::optional<std::string> ChooseInputFile() override;
    void Navigate(const std::string& address) override;
    std::filesystem::path CurrentFolder() override;
    bool SetCurrentFolder(const std::filesystem::path& folder) override;
    void AddAboutEntry(const std::string& text) override;
    void RunAboutBox() override;
    void EndDialog() override;

    CDialogBoxes& m_boxes;
    CVarniskDlgLogic m_logic{*this};
    std::map<int, QWidget*> m_controls;
    QLineEdit* m_path = nullptr;
    QComboBox* m_operations = nullptr;
    CExplorer1* m_browser = nullptr;
    QPlainTextEdit* m_hexView = nullptr;
    QAction* m_aboutAction = nullptr;
    // The hex view's text as the logic gave it; the view is read-only, so
    // this is what it holds.
    std::string m_hexText;
};
