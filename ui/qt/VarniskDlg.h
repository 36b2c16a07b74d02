// The main dialog: the window of the dialog's logic. It builds the controls of
// the dialog and hands every event to CVarniskDlgLogic; what the logic asks of
// a window it gets through CDialogPlatform.
#pragma once

#include "ui/DialogPlatform.h"
#include "ui/VarniskDlgLogic.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class CDialogBoxes;
class CExplorer1;
class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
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
inline constexpr int kCancel = 1011;
inline constexpr int kProgress = 1012;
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
    QProgressBar* ProgressBar() const { return m_progress; }
    // The about entry of the dialog's context menu.
    QAction* AboutAction() const { return m_aboutAction; }
    CVarniskDlgLogic& Logic() { return m_logic; }

    // Files named when the program started: they fill the path field and
    // wait for the start button.
    void OpenFiles(const QStringList& paths);
    // Selects the list's entry for an operation named as the command line
    // names it (its text, or its alias in any case); false when there is
    // none.
    bool ChooseOperation(const QString& nameOrAlias);

    // Bytes of a result the hex view shows at most.
    static constexpr std::size_t kHexViewLimit = 64 * 1024;
    // Where the window's size is remembered between runs.
    static constexpr const char* kSettingsOrganization = "varnisk";
    static constexpr const char* kSettingsApplication = "varnisk-gui";
    static constexpr const char* kSizeKey = "window/size";

public slots:
    // The Escape key and the close box end the program as "退出" does.
    void reject() override;
    void done(int result) override;

signals:
    // A conversion started or ended; the results and messages of one that
    // ended are shown by then, but for the page view, which DocumentComplete
    // follows.
    void BusyChanged(bool busy);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FieldsToStrings(std::string& inputPath, std::string& hexText) override;
    void StringsToFields(const std::string& inputPath, const std::string& hexText) override;
    void InsertOperation(int index, const std::string& text) override;
    void SelectOperation(int index) override;
    std::string CurrentOperation() override;
    void ShowMessage(MessageKind kind, const std::string& text) override;
    int Ask(const std::string& text, const std::vector<std::string>& answers) override;
    std::vector<std::string> ChooseInputFiles() override;
    std::filesystem::path ChooseOutputFolder() override;
    void Navigate(const std::string& address) override;
    std::filesystem::path CurrentFolder() override;
    bool SetCurrentFolder(const std::filesystem::path& folder) override;
    std::filesystem::path CacheFolder() override;
    void RunInBackground(std::function<void()> work, std::function<void()> finished) override;
    void WaitForBackground() override;
    void ShowBusy(bool busy) override;
    void ShowProgress(int permille) override;
    void AddAboutEntry(const std::string& text) override;
    void RunAboutBox() override;
    void EndDialog() override;

    void BackgroundEnded(std::uint64_t generation);
    void RestoreSize();

    // A control's place in the smallest window, and the shares of the width
    // and height the window grows by that move it (x, y) and grow it (width,
    // height).
    struct Anchor {
        QWidget* control;
        QRect base;
        double x, y, width, height;
    };

    CDialogBoxes& m_boxes;
    CVarniskDlgLogic m_logic{*this};
    std::map<int, QWidget*> m_controls;
    QLineEdit* m_path = nullptr;
    QComboBox* m_operations = nullptr;
    CExplorer1* m_browser = nullptr;
    QPlainTextEdit* m_hexView = nullptr;
    QAction* m_aboutAction = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QSize m_baseSize;
    std::vector<Anchor> m_anchors;
    // The conversion in the background, and what follows it here. A newer
    // generation makes the end of an older one, waited for already, no news.
    std::thread m_worker;
    std::function<void()> m_finished;
    std::uint64_t m_generation = 0;
    QTimer m_progressTimer;
    // The hex view's text as the logic gave it; the view is read-only, so
    // this is what it holds.
    std::string m_hexText;
};
