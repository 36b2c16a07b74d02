// What the dialog's logic needs from a window system. The desktop window
// (ui/qt/) implements it; tests use a recording fake.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

enum class MessageKind {
    Information, // the success message
    Warning,     // converted, but the result has substitutes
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
    // Modal, a button for each answer, the last one the cancelling answer
    // that Escape and the close box give; the index of the answer, or -1.
    virtual int Ask(const std::string& text, const std::vector<std::string>& answers) = 0;
    // Modal; the full paths of the existing files chosen, none on cancel.
    virtual std::vector<std::string> ChooseInputFiles() = 0;
    // Modal; the full path of the folder chosen, empty on cancel.
    virtual std::filesystem::path ChooseOutputFolder() = 0;
    // The result view (1008): "about:blank" or a file address.
    virtual void Navigate(const std::string& address) = 0;

    virtual std::filesystem::path CurrentFolder() = 0;
    virtual bool SetCurrentFolder(const std::filesystem::path& folder) = 0;
    // The user's cache folder for this program, which may not exist yet: where
    // the page goes when the start-up folder cannot take it.
    virtual std::filesystem::path CacheFolder() = 0;

    // Runs work on a thread of its own, then finished on this thread once the
    // window's events are next handled. One at a time: the logic starts the
    // next only from a finished. work makes no call of this interface.
    virtual void RunInBackground(std::function<void()> work, std::function<void()> finished) = 0;
    // Returns once the work running in the background has ended; its finished
    // is then never called. Returns at once when none runs.
    virtual void WaitForBackground() = 0;
    // While busy, the window offers the cancel button and shows the progress
    // instead of the commands that start a conversion, and calls the logic's
    // OnProgressTick now and then.
    virtual void ShowBusy(bool busy) = 0;
    // In thousandths of the whole; negative when the whole is not known.
    virtual void ShowProgress(int permille) = 0;

    // Offers the about entry where the platform keeps such entries.
    virtual void AddAboutEntry(const std::string& text) = 0;
    virtual void RunAboutBox() = 0;
    // Ends the main dialog with the cancel result.
    virtual void EndDialog() = 0;
};
