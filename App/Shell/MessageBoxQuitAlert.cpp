/*
 * Builds a warning box for one question, runs it in a nested event loop and turns the clicked
 * button into an answer.
 */
#include "Shell/MessageBoxQuitAlert.h"

#include <QMessageBox>
#include <QPushButton>

QuitAlert::Answer MessageBoxQuitAlert::ask(QWidget* parent, const Texts& texts)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("quit.alert"));
    box.setWindowTitle(QStringLiteral("Quillet"));
    box.setIcon(QMessageBox::Warning);
    box.setText(texts.message);
    box.setInformativeText(texts.details);
    box.setTextFormat(Qt::PlainText);
    auto* keep = box.addButton(texts.keep, QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("quit.keep"));
    auto* cancel = box.addButton(texts.cancel, QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("quit.cancelTask"));
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // Only a click on the cancel button cancels; the escape button set above makes Escape and
    // closing report keep.
    return box.clickedButton() == cancel ? Answer::cancelTask : Answer::keepQuillet;
}
