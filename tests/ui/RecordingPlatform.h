// A CDialogPlatform that records every call and plays the window's part: it
// keeps the two fields, the list as inserted, and really changes the current
// folder, as the file dialog of a real window may. Work given to the
// background waits until the test runs it.
#pragma once

#include "ui/DialogPlatform.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Stands in for the dialog's window in tests: each override appends an event to one record, then
// acts on plain public members that play the controls. A test fills the queues of answers and
// choices beforehand, runs the logic, and reads back the record or the members. Background work is
// only stored, so a test decides when it runs and whether its follow-up runs too. The record keeps
// call order, which lets tests check that one call came before another.
enum class Call {
    FieldsToStrings,
    StringsToFields,
    InsertOperation,
    SelectOperation,
    CurrentOperation,
    ShowMessage,
    Ask,
    ChooseInputFiles,
    ChooseOutputFolder,
    Navigate,
    CurrentFolder,
    SetCurrentFolder,
    CacheFolder,
    RunInBackground,
    WaitForBackground,
    ShowBusy,
    ShowProgress,
    AddAboutEntry,
    RunAboutBox,
    EndDialog,
};

// One recorded call. Arguments that a call doesn't have keep their defaults: empty texts, an index
// of -1 and the information kind.
struct Event {
    explicit Event(Call c, std::string t = {}, std::string hex = {}, int i = -1)
        : call(c), text(std::move(t)), hexText(std::move(hex)), index(i) {}

    Call call;
    std::string text; // inserted entry, message, question, address, folder, about text, path field
    std::string hexText; // StringsToFields only
    int index;           // InsertOperation, SelectOperation, ShowBusy, ShowProgress
    MessageKind kind = MessageKind::Information;
};

// The defaulted comparison lets a test compare a whole vector of messages with an expected one.
struct ShownMessage {
    MessageKind kind;
    std::string text;
    bool operator==(const ShownMessage&) const = default;
};

inline void PrintTo(const ShownMessage& message, std::ostream* os) {
    *os << (message.kind == MessageKind::Information ? "information" : "error") << " \""
        << message.text << "\"";
}

class RecordingPlatform final : public CDialogPlatform {
public:
    void FieldsToStrings(std::string& inputPath, std::string& hexText) override {
        // The event carries what the fields held at this moment, so it still shows what was read
        // after they change.
        m_events.emplace_back(Call::FieldsToStrings, pathField, hexField);
        inputPath = pathField;
        hexText = hexField;
    }
    void StringsToFields(const std::string& inputPath, const std::string& hexText) override {
        m_events.emplace_back(Call::StringsToFields, inputPath, hexText);
        pathField = inputPath;
        hexField = hexText;
    }
    void InsertOperation(int index, const std::string& text) override {
        m_events.emplace_back(Call::InsertOperation, text, std::string(), index);
        // An index equal to the size is valid and appends. The test for negatives comes first
        // because the cast would turn -1 into a huge number. Any other index adds a marked entry,
        // such as "<bad index 5>HZ-->GB" for index 5 in an empty list, so a list comparison fails
        // visibly instead of inserting out of range.
        if (index >= 0 && static_cast<std::size_t>(index) <= list.size()) {
            list.insert(list.begin() + index, text);
        } else {
            list.push_back("<bad index " + std::to_string(index) + ">" + text);
        }
    }
    void SelectOperation(int index) override {
        m_events.emplace_back(Call::SelectOperation, std::string(), std::string(), index);
        selected = index;
    }
    std::string CurrentOperation() override {
        m_events.emplace_back(Call::CurrentOperation);
        // A text set by ChooseOperation wins over the selected entry.
        if (operationText) {
            return *operationText;
        }
        // Covers the starting value -1 as well as an index past the end; both give an empty text.
        if (selected < 0 || static_cast<std::size_t>(selected) >= list.size()) {
            return {};
        }
        return list[static_cast<std::size_t>(selected)];
    }
    void ShowMessage(MessageKind kind, const std::string& text) override {
        Event event(Call::ShowMessage, text);
        // The constructor takes no kind, so it is set before the event is copied into the record.
        event.kind = kind;
        m_events.push_back(event);
    }
    // The question and its answers are recorded as one text, for example "Replace? [Yes] [No]".
    // The return value is an index into the offered answers, taken from the queue as it stands, so
    // a test must queue one that fits.
    int Ask(const std::string& text, const std::vector<std::string>& offered) override {
        std::string shown = text;
        for (const std::string& answer : offered) {
            shown += " [" + answer + "]";
        }
        m_events.emplace_back(Call::Ask, shown);
        if (answers.empty()) {
            return 0;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::filesystem::path ChooseOutputFolder() override {
        m_events.emplace_back(Call::ChooseOutputFolder);
        // An empty queue acts like a cancelled dialog.
        if (folderChoices.empty()) {
            return {};
        }
        std::filesystem::path folder = folderChoices.front();
        folderChoices.pop_front();
        return folder;
    }
    std::vector<std::string> ChooseInputFiles() override {
        m_events.emplace_back(Call::ChooseInputFiles);
        // The folder changes before the choice is looked at, so a cancelled dialog moves it too.
        // This overload throws if the folder can't be entered.
        if (!folderAfterChoosing.empty()) {
            std::filesystem::current_path(folderAfterChoosing);
        }
        if (choices.empty()) {
            return {};
        }
        std::vector<std::string> choice = choices.front();
        choices.pop_front();
        return choice;
    }
    void Navigate(const std::string& address) override {
        m_events.emplace_back(Call::Navigate, address);
    }
    std::filesystem::path CurrentFolder() override {
        m_events.emplace_back(Call::CurrentFolder);
        return std::filesystem::current_path();
    }
    bool SetCurrentFolder(const std::filesystem::path& folder) override {
        m_events.emplace_back(Call::SetCurrentFolder, folder.string());
        std::error_code error;
        // The overload with an error code doesn't throw, so a folder that can't be entered comes
        // back as false.
        std::filesystem::current_path(folder, error);
        return !error;
    }
    std::filesystem::path CacheFolder() override {
        m_events.emplace_back(Call::CacheFolder);
        return cacheFolder;
    }
    void RunInBackground(std::function<void()> work, std::function<void()> finished) override {
        m_events.emplace_back(Call::RunInBackground);
        // There is room for one job. If either half of an earlier one is still waiting, a second
        // event with a marker text records the overlap, and the new job then replaces the old.
        if (m_work || m_finished) {
            m_events.emplace_back(Call::RunInBackground, "<while another runs>");
        }
        m_work = std::move(work);
        m_finished = std::move(finished);
    }
    // Waiting runs the stored work at once, on the caller's thread, but drops the follow-up, so it
    // won't run later.
    void WaitForBackground() override {
        m_events.emplace_back(Call::WaitForBackground);
        if (m_work) {
            std::function<void()> work = std::move(m_work);
            // A moved-from std::function has an unspecified value, so it is cleared explicitly
            // before the call; otherwise the work might still look pending.
            m_work = nullptr;
            work();
        }
        m_finished = nullptr;
    }
    void ShowBusy(bool isBusy) override {
        m_events.emplace_back(Call::ShowBusy, std::string(), std::string(), isBusy ? 1 : 0);
        busy = isBusy;
    }
    void ShowProgress(int permille) override {
        m_events.emplace_back(Call::ShowProgress, std::string(), std::string(), permille);
        progress.push_back(permille);
    }
    void AddAboutEntry(const std::string& text) override {
        m_events.emplace_back(Call::AddAboutEntry, text);
    }
    void RunAboutBox() override { m_events.emplace_back(Call::RunAboutBox); }
    void EndDialog() override { m_events.emplace_back(Call::EndDialog); }

    // Selects the entry with this text, or makes the list report the text
    // itself, as if it could be edited.
    void ChooseOperation(const std::string& text) {
        // The members are set directly, without an event, so recorded selections come only from
        // the logic.
        const auto at = std::find(list.begin(), list.end(), text);
        if (at != list.end()) {
            selected = static_cast<int>(at - list.begin());
            // Without this, a text set by an earlier call would still hide the new selection.
            operationText.reset();
        } else {
            operationText = text;
        }
    }

    // Runs the work given to the background, then what follows it, until
    // none is left or limit ran; returns how many ran.
    int RunBackground(int limit = 1 << 30) {
        int ran = 0;
        while ((m_work || m_finished) && ran < limit) {
            // Both halves are taken out before either runs, because they may start another job.
            // That job then finds the slots empty and is picked up by the next pass. If one job's
            // follow-up starts a second, the result is 2; with a limit of 1 it is 1 and the second
            // stays pending.
            std::function<void()> work = std::move(m_work);
            std::function<void()> finished = std::move(m_finished);
            m_work = nullptr;
            m_finished = nullptr;
            if (work) {
                work();
            }
            if (finished) {
                finished();
            }
            ++ran;
        }
        return ran;
    }
    // Runs only the work given to the background, as a thread would that has
    // not yet reported back.
    void RunBackgroundWorkOnly() {
        // The follow-up is left in place, so BackgroundPending stays true if there is one, and a
        // later RunBackground calls it alone.
        if (m_work) {
            std::function<void()> work = std::move(m_work);
            m_work = nullptr;
            work();
        }
    }
    bool BackgroundPending() const { return m_work || m_finished; }

    // The reference shows the live record: later calls add to it and Forget empties it.
    const std::vector<Event>& Events() const { return m_events; }
    // Only the record is cleared. Fields, list, selection, queues and pending work stay as they
    // are.
    void Forget() { m_events.clear(); }

    // Returns copies in call order, which stay valid after Forget.
    std::vector<Event> EventsOf(Call call) const {
        std::vector<Event> found;
        std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(found),
                     [call](const Event& event) { return event.call == call; });
        return found;
    }
    std::vector<ShownMessage> Messages() const {
        std::vector<ShownMessage> messages;
        for (const Event& event : EventsOf(Call::ShowMessage)) {
            messages.push_back({event.kind, event.text});
        }
        return messages;
    }
    // The questions asked, each followed by its answers in brackets.
    std::vector<std::string> Questions() const {
        std::vector<std::string> questions;
        for (const Event& event : EventsOf(Call::Ask)) {
            questions.push_back(event.text);
        }
        return questions;
    }
    std::vector<std::string> Navigations() const {
        std::vector<std::string> addresses;
        for (const Event& event : EventsOf(Call::Navigate)) {
            addresses.push_back(event.text);
        }
        return addresses;
    }
    // Position in the record of the first call matching, or -1.
    template <typename Match> long PositionOf(Match match) const {
        // The first event has position 0. As -1 is less than every real position, a test comparing
        // two positions must also rule out a call that never happened.
        const auto at = std::find_if(m_events.begin(), m_events.end(), match);
        return at == m_events.end() ? -1L : static_cast<long>(at - m_events.begin());
    }

    // The window's state.
    std::string pathField;
    std::string hexField;
    std::vector<std::string> list;
    // Nothing is selected until the logic or a test selects an entry.
    int selected = -1;
    std::optional<std::string> operationText;
    // Each element answers one opening of the file dialog; an empty element, like an empty queue,
    // means cancelled.
    std::deque<std::vector<std::string>> choices;
    // The answers to the questions, by index; the first answer when none is
    // left.
    std::deque<int> answers;
    std::deque<std::filesystem::path> folderChoices; // none chosen when empty
    std::filesystem::path folderAfterChoosing;       // the file dialog changes folder to it
    std::filesystem::path cacheFolder;
    bool busy = false;
    // Keeps each reported value in order, whereas busy holds just the latest state.
    std::vector<int> progress;

private:
    std::vector<Event> m_events;
    // An empty function means that nothing is waiting in that slot.
    std::function<void()> m_work;
    std::function<void()> m_finished;
};
