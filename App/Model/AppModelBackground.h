#pragma once

// The definition of AppModel::runInBackground, for the model's own source files.
#include "Model/AppModel.h"

#include "Core/Cancellation.h"

#include <QMetaObject>

#include <utility>

template <typename Work, typename Apply, typename Fail>
void AppModel::runInBackground(std::function<bool()> current,
    std::string_view fallback,
    Work work,
    Apply apply,
    Fail fail)
{
    m_pool.start([this, current = std::move(current), fallback, work = std::move(work), apply = std::move(apply),
                     fail = std::move(fail)]() mutable {
        try {
            auto value = work();
            QMetaObject::invokeMethod(
                this,
                [current, apply, value = std::move(value)]() mutable {
                    if (current())
                        apply(std::move(value));
                },
                Qt::QueuedConnection);
        } catch (const Quillet::CancellationError&) {
            // Only superseded work or the model going away stops it; nobody waits for its answer.
        } catch (...) {
            QMetaObject::invokeMethod(
                this,
                [current, fail, message = failureMessage(fallback)]() mutable {
                    if (current())
                        fail(std::move(message));
                },
                Qt::QueuedConnection);
        }
    });
}
