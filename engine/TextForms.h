// The text forms a text can be rewritten into whatever its encoding: stages
// that take and give UTF-32LE, the pivot between a reader and a writer.
#pragma once

#include "engine/Stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class CEngine;

enum class TextForm {
    kTraditional, // Taiwan-standard traditional characters, phrase by phrase (OpenCC's s2tw)
    kSimplified,  // simplified characters (OpenCC's tw2s)
};

// "to-traditional" or "to-simplified"; nothing for any other name.
std::optional<TextForm> FindTextForm(std::string_view name);
const char* TextFormName(TextForm form);

// The converter type of the form's stage.
std::int32_t TextFormConverterType(TextForm form);

// The stage that rewrites UTF-32LE text into the form, its converter created
// and loaded on first use. Nothing when its table cannot be loaded; *error
// then names the table and the fault. A plan puts it between a reader that
// writes UTF-32LE and a writer that reads it.
// With the engine's converter, or without one the process-wide engine's.
std::optional<StreamStage> TextFormStage(CEngine& engine, TextForm form, std::string* error);
std::optional<StreamStage> TextFormStage(TextForm form, std::string* error);

} // namespace morvane
