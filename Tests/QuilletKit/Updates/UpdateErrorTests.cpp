#include "Updates/UpdateError.h"

#include "Catalog/Localization.h"

#include <gtest/gtest.h>

using namespace Quillet;

namespace {

struct SentenceCase
{
    const char* name;
    UpdateError error;
    const char* english;
    const char* spanish;
};

class UpdateErrorSentences : public testing::TestWithParam<SentenceCase>
{
};

TEST_P(UpdateErrorSentences, sayWhatToDoInBothLanguages)
{
    const std::string english = description(GetParam().error);
    EXPECT_EQ(english, GetParam().english);
    EXPECT_EQ(L10n::text(english, L10n::spanish), GetParam().spanish);
}

INSTANTIATE_TEST_SUITE_P(Errors,
    UpdateErrorSentences,
    testing::Values(
        SentenceCase{"unreachable", UpdateError::unreachable,
            "Quillet could not reach the update server. Check your internet connection and try again later.",
            "Quillet no ha podido conectar con el servidor de actualizaciones. Comprueba tu conexión a internet y "
            "vuelve a intentarlo más tarde."},
        SentenceCase{"invalidFeed", UpdateError::invalidFeed,
            "The update information could not be read. Try again later.",
            "No se ha podido leer la información de la actualización. Vuelve a intentarlo más tarde."},
        SentenceCase{"damaged", UpdateError::damaged,
            "The downloaded update could not be verified and was deleted. Try again later.",
            "No se ha podido verificar la actualización descargada y se ha eliminado. Vuelve a intentarlo más "
            "tarde."},
        SentenceCase{"insufficientSpace", UpdateError::insufficientSpace,
            "There isn\u2019t enough free space for the update. Free some space and try again.",
            "No hay suficiente espacio libre para la actualización. Libera espacio y vuelve a intentarlo."},
        SentenceCase{"cannotInstall", UpdateError::cannotInstall,
            "This copy of Quillet can\u2019t update itself. Install the new version with Quillet Setup.",
            "Esta copia de Quillet no puede actualizarse sola. Instala la nueva versión con Quillet Setup."},
        SentenceCase{"jobsActive", UpdateError::jobsActive,
            "Finish or cancel running tasks in Quillet, then install the update.",
            "Termina o cancela las tareas en curso de Quillet y después instala la actualización."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
