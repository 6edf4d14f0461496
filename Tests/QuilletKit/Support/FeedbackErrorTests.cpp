/*
 * Checks the sentence for each tabled error in English and in Spanish. The English sentence is
 * built first, with the contact address already in it, and that finished text is then handed to
 * the translation. The two steps therefore depend on each other: a change to the English wording
 * also has to reach the Spanish lookup.
 */
#include "Support/FeedbackError.h"

#include <gtest/gtest.h>

#include "Catalog/Localization.h"

using namespace Quillet;

namespace {

struct SentenceCase
{
    const char* name;
    FeedbackError error;
    // Empty in the rows where the sentence must leave out the offer to write an email.
    const char* address;
    const char* english;
    const char* spanish;

    friend void PrintTo(const SentenceCase& row, std::ostream* out) { *out << row.name; }
};

class FeedbackErrorSentences : public testing::TestWithParam<SentenceCase>
{
};

TEST_P(FeedbackErrorSentences, readAsTheFormShowsThemInBothLanguages)
{
    // Held in a variable because it is both a result to check and the input of the translation.
    const std::string english = description(GetParam().error, GetParam().address);
    EXPECT_EQ(english, GetParam().english);
    // The address is part of the text looked up here, so the translation has to carry it over
    // unchanged into the Spanish sentence.
    EXPECT_EQ(L10n::text(english, L10n::spanish), GetParam().spanish);
}

// The unavailable and rateLimited errors appear twice, with and without an address, because the
// end of their sentence changes. Without one, the text must close cleanly after "Try again" or
// "another message". The Spanish number is written 5000, without the separator of the English
// 5,000.
INSTANTIATE_TEST_SUITE_P(Errors,
    FeedbackErrorSentences,
    testing::Values(SentenceCase{"email", FeedbackError::email, "help@quillet.example",
                        "Enter a valid email address so we can reply.",
                        "Escribe una dirección de correo válida para que podamos responderte."},
        SentenceCase{"message", FeedbackError::message, "help@quillet.example",
            "Write a message between 10 and 5,000 characters.", "Escribe un mensaje de entre 10 y 5000 caracteres."},
        SentenceCase{"attachment", FeedbackError::attachment, "help@quillet.example",
            "Choose one PNG or JPEG screenshot smaller than 1 MB.",
            "Elige una captura de pantalla PNG o JPEG de menos de 1 MB."},
        SentenceCase{"unavailable", FeedbackError::unavailable, "help@quillet.example",
            "Your message could not be sent. Your draft is still here. Try again, or email help@quillet.example.",
            "No se ha podido enviar tu mensaje. Tu borrador sigue aquí. Vuelve a intentarlo o escribe a "
            "help@quillet.example."},
        SentenceCase{"unavailableWithoutAddress", FeedbackError::unavailable, "",
            "Your message could not be sent. Your draft is still here. Try again.",
            "No se ha podido enviar tu mensaje. Tu borrador sigue aquí. Vuelve a intentarlo."},
        SentenceCase{"rateLimited", FeedbackError::rateLimited, "help@quillet.example",
            "Please wait before sending another message, or email help@quillet.example.",
            "Espera antes de enviar otro mensaje o escribe a help@quillet.example."},
        SentenceCase{"rateLimitedWithoutAddress", FeedbackError::rateLimited, "",
            "Please wait before sending another message.", "Espera antes de enviar otro mensaje."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
