#pragma once

#include <chrono>
#include <ostream>
#include <string>

// A line of progress on a terminal, redrawn in place: shown only for work
// that takes more than a second, and at most a few times a second, so that a
// quick run prints nothing and a long one does not flood a slow terminal.
class CProgressLine {
public:
    CProgressLine(std::ostream& err, bool shown)
        : m_err(err), m_shown(shown), m_start(std::chrono::steady_clock::now()),
          m_last(m_start) {}
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;
    ~CProgressLine() { Clear(); }

    // True when the line should be drawn now; the caller then calls Draw.
    bool Due() {
        if (!m_shown) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) ||
            now - m_last < std::chrono::milliseconds(200)) {
            return false;
        }
        m_last = now;
        return true;
    }

    void Draw(const std::string& text) {
        m_err << '\r' << text << "\033[K" << std::flush;
        m_drawn = true;
    }

    // Before a line of its own is written to the same stream.
    void Clear() {
        if (m_drawn) {
            m_err << "\r\033[K" << std::flush;
            m_drawn = false;
        }
    }

private:
    std::ostream& m_err;
    bool m_shown;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last;
    bool m_drawn = false;
};
