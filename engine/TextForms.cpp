/*
 * Ties each text form to its name and converter type, and makes a stream stage of it by acquiring
 * that converter from an engine. The overload without an engine finds the default one and forwards
 * to the other.
 */
#include "engine/TextForms.h"

#include "engine/ConverterFactory.h"
#include "engine/Engine.h"
#include "engine/Morvane.h"

namespace morvane {

std::optional<TextForm> FindTextForm(std::string_view name) {
    if (name == "to-traditional") {
        return TextForm::kTraditional;
    }
    if (name == "to-simplified") {
        return TextForm::kSimplified;
    }
    return std::nullopt;
}

const char* TextFormName(TextForm form) {
    // Any value but kTraditional takes the second branch, here and in TextFormConverterType, so a
    // new form needs its own case in both.
    return form == TextForm::kTraditional ? "to-traditional" : "to-simplified";
}

std::int32_t TextFormConverterType(TextForm form) {
    return form == TextForm::kTraditional ? ConverterType::kToTraditional
                                          : ConverterType::kToSimplified;
}

std::optional<StreamStage> TextFormStage(TextForm form, std::string* error) {
    CEngine* engine = CMorvane::DefaultEngine();
    if (engine == nullptr) {
        if (error != nullptr) {
            *error = "out of memory";
        }
        return std::nullopt;
    }
    return TextFormStage(*engine, form, error);
}

std::optional<StreamStage> TextFormStage(CEngine& engine, TextForm form, std::string* error) {
    std::string reason;
    const CConverter* converter = engine.AcquireConverter(TextFormConverterType(form), &reason);
    if (converter == nullptr) {
        if (error != nullptr) {
            *error = reason;
        }
        return std::nullopt;
    }
    // `owned` stays null: the stage only borrows the converter, so the engine must outlive the
    // streams running it.
    StreamStage stage;
    stage.converter = converter;
    return stage;
}

} // namespace morvane
