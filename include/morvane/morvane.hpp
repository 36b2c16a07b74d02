// The C++ interface: the C interface (morvane.h) in owning classes, with
// failures as exceptions. Header-only, so that it depends on nothing but the
// library's C symbols and keeps their stability.
//
//   morvane::Engine engine;                          // the installed tables
//   morvane::Converter gbk(engine, "GBK", "UTF-8");
//   std::string utf8 = gbk.Convert(gbkText);         // a whole text
//
// or, for a text that arrives in pieces, Feed each piece and Finish.
#ifndef MORVANE_HPP
#define MORVANE_HPP

#include "morvane/morvane.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

// A failed call: what() is the library's message, Status() its status.
class Error : public std::runtime_error {
public:
    Error(int status, const std::string& message)
        : std::runtime_error(message.empty() ? morvane_status_text(status) : message),
          m_status(status) {}
    int Status() const noexcept { return m_status; }

private:
    int m_status;
};

// Owns a morvane_engine. Converters opened on it may outlive it.
class Engine {
public:
    // The tables installed with the library, or those of tableFolder.
    explicit Engine(const char* tableFolder = nullptr) {
        const int status = morvane_engine_open(tableFolder, &m_engine);
        if (status != MORVANE_OK) {
            const std::string message = morvane_engine_error(m_engine);
            morvane_engine_close(m_engine);
            throw Error(status, message);
        }
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    Engine(Engine&& other) noexcept : m_engine(std::exchange(other.m_engine, nullptr)) {}
    Engine& operator=(Engine&& other) noexcept {
        std::swap(m_engine, other.m_engine);
        return *this;
    }
    ~Engine() { morvane_engine_close(m_engine); }

    std::string TableFolder() const { return morvane_engine_table_folder(m_engine); }
    morvane_engine* Handle() const noexcept { return m_engine; }

private:
    morvane_engine* m_engine = nullptr;
};

// Owns a morvane_converter: one text at a time.
class Converter {
public:
    // By encodings, as iconv names them.
    Converter(const Engine& engine, const char* from, const char* to,
              const morvane_options* options = nullptr) {
        Opened(morvane_open_encodings(engine.Handle(), from, to, options, &m_converter));
    }
    // By operation, as `varnisk list` names them.
    Converter(const Engine& engine, const char* operation,
              const morvane_options* options = nullptr) {
        Opened(morvane_open_operation(engine.Handle(), operation, options, &m_converter));
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    Converter(Converter&& other) noexcept
        : m_converter(std::exchange(other.m_converter, nullptr)) {}
    Converter& operator=(Converter&& other) noexcept {
        std::swap(m_converter, other.m_converter);
        return *this;
    }
    ~Converter() { morvane_converter_close(m_converter); }

    // Appends the output of a piece of the text to *output.
    void Feed(std::string_view piece, std::string* output) {
        Check(morvane_feed(m_converter, piece.data(), piece.size(), Append, output));
    }
    // Ends the text, appending the rest of its output.
    void Finish(std::string* output) { Check(morvane_finish(m_converter, Append, output)); }

    // A whole text; the converter is then ready for the next one.
    std::string Convert(std::string_view text) {
        std::string output;
        Feed(text, &output);
        Finish(&output);
        Reset();
        return output;
    }

    void Reset() { Check(morvane_reset(m_converter)); }

    morvane_faults Faults() const {
        morvane_faults faults{};
        morvane_converter_faults(m_converter, &faults);
        return faults;
    }

    morvane_converter* Handle() const noexcept { return m_converter; }

private:
    static int Append(void* user, const char* data, size_t length) {
        try {
            static_cast<std::string*>(user)->append(data, length);
            return 0;
        } catch (...) {
            return 1;
        }
    }

    void Check(int status) const {
        if (status < 0) {
            throw Error(status, morvane_converter_error(m_converter));
        }
    }

    // No destructor runs when a constructor throws: a failed open is
    // released here.
    void Opened(int status) {
        if (status < 0) {
            const std::string message = morvane_converter_error(m_converter);
            morvane_converter_close(std::exchange(m_converter, nullptr));
            throw Error(status, message);
        }
    }

    morvane_converter* m_converter = nullptr;
};

} // namespace morvane

#endif // MORVANE_HPP
