/*
 * Owns one phrase table and leaves the matching to it. Load names the file and LoadTable swaps the
 * table in; until that succeeds, Convert and Step return -1. Convert runs the whole text through
 * ConvertWhole with a fresh state, so the caller's state only receives pending.
 */
#include "converters/GbToPinyin.h"

#include <new>
#include <string>

namespace morvane {

CGbToPinyin::~CGbToPinyin() {
    delete m_table;
    m_table = nullptr;
}

std::int32_t CGbToPinyin::Load(const char* folder) {
    return LoadTable(folder, "pinyintable.txt");
}

std::int32_t CGbToPinyin::LoadTable(const char* folder, const char* fileName) {
    // The old table goes first, so a failed load leaves the converter without one.
    delete m_table;
    m_table = nullptr;
    m_loadError.clear();
    // Nothing is put between the two parts, so folder must end with its separator.
    const std::string path = std::string(folder != nullptr ? folder : "") + fileName;
    auto* table = new (std::nothrow) CPhraseTable(path.c_str());
    if (table == nullptr) {
        m_loadError = path + ": out of memory";
        return -1;
    }
    if (!table->Loaded()) {
        m_loadError = table->LoadError();
        delete table;
        return -2;
    }
    m_table = table;
    return 0;
}

std::int32_t CGbToPinyin::Convert(const unsigned char* input, std::int32_t length,
                                  OutputCallback callback, void* userData, ConvertState* state) {
    if (m_table == nullptr) {
        state->pending = length;
        return -1;
    }
    // The input is the whole text.
    ConvertState text;
    const std::int32_t status = ConvertWhole(input, length, callback, userData, &text, true, true);
    state->pending = status == 0 ? 0 : length;
    return status;
}

std::int32_t CGbToPinyin::Step(ConvertStep& step, ConvertState& state) const {
    return m_table != nullptr ? m_table->Step(step, state) : -1;
}

std::size_t CGbToPinyin::MaxUnitOutput() const {
    return m_table != nullptr ? m_table->LongestSegmentOutput() : 2;
}

} // namespace morvane
