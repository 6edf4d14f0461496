#include "Updates/MessageBoxUpdatePrompts.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace {

constexpr int progressSteps = 1000;

} // namespace

MessageBoxUpdatePrompts::MessageBoxUpdatePrompts(std::function<QWidget*()> parent) : m_parent(std::move(parent)) { }

MessageBoxUpdatePrompts::~MessageBoxUpdatePrompts()
{
    hideProgress();
}

void MessageBoxUpdatePrompts::inform(const QString& title, const QString& text)
{
    auto* box = new QMessageBox(m_parent ? m_parent() : nullptr);
    box->setObjectName(QStringLiteral("update.message"));
    box->setWindowTitle(QStringLiteral("Quillet"));
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

bool MessageBoxUpdatePrompts::askToInstall(const QString& title,
    const QString& text,
    const QString& install,
    const QString& later)
{
    QMessageBox box(m_parent ? m_parent() : nullptr);
    box.setObjectName(QStringLiteral("update.available"));
    box.setWindowTitle(QStringLiteral("Quillet"));
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(text);
    auto* installButton = box.addButton(install, QMessageBox::AcceptRole);
    installButton->setObjectName(QStringLiteral("update.install"));
    auto* laterButton = box.addButton(later, QMessageBox::RejectRole);
    laterButton->setObjectName(QStringLiteral("update.later"));
    box.setDefaultButton(installButton);
    box.setEscapeButton(laterButton);
    box.exec();
    return box.clickedButton() == installButton;
}

void MessageBoxUpdatePrompts::showProgress(const QString& text,
    const QString& cancelTitle,
    std::int64_t received,
    std::int64_t total,
    std::function<void()> cancel)
{
    if (!m_progress) {
        m_progress = new QProgressDialog(m_parent ? m_parent() : nullptr);
        m_progress->setObjectName(QStringLiteral("update.progress"));
        m_progress->setWindowTitle(QStringLiteral("Quillet"));
        m_progress->setRange(0, progressSteps);
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setWindowModality(Qt::WindowModal);
        QObject::connect(m_progress, &QProgressDialog::canceled, m_progress, [cancel = std::move(cancel)] {
            if (cancel)
                cancel();
        });
    }
    m_progress->setLabelText(text);
    m_progress->setCancelButtonText(cancelTitle);
    m_progress->setValue(total > 0 ? static_cast<int>(received * progressSteps / total) : 0);
    m_progress->show();
}

void MessageBoxUpdatePrompts::hideProgress()
{
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
}
