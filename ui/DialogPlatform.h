// What the dialog's logic needs from a window system. The desktop window and
// the command line each implement it; tests use a recording fake.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

enum class MessageKind {
    Information, // the success message
    Error,       // every failure message
};

class CDialogPlatform {
public:
    CDialogPlatform() = default;
    CDialogPlatform(const CDialogPlatform&) = delete;
    CDialogPlatform& operator=(const CDialogPlatform&) = delete;
    virtual ~CDialogPlatform() = default;

    // Field exchange: the path field (1002) and the hex view (1010).
    virtual void FieldsToStrings(std::string& inputPath, std::string& hexText) = 0;
    virtual void StringsToFields(const std::string& inputPath, const std::string& hexText) = 0;

    // The operation list (1004): entries are inserted at the index the logic
    // gives, which keeps the list sorted.
    virtual void InsertOperation(int index, const std::string& text) = 0;
    virtual void SelectOperation(int index) = 0;
    virtual std::string CurrentOperation() = 0;

    // Modal, one OK button, no icon, the application's name as caption;
    // returns when closed.
    virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;
    // Modal; the full path of one existing file, or nothing on cancel.
    virtual std::optional<std::string> ChooseInputFile() = 0;
    // The result view (1008): "about:blank" or a file address.
    virtual void Navigate(const std::string& address) = 0;

    virtual std::filesystem::path CurrentFolder() = 0;
    virtual bool SetCurrentFolder(const std::filesystem::path& folder) = 0;

    // Offers the about entry where the platform keeps such entries.
    virtual void AddAboutEntry(const std::string& text) = 0;
    virtual void RunAboutBox() = 0;
    // Ends the main dialog with the cancel result.
    virtual void EndDialog() = 0;
};
